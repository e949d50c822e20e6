#include "kwjni_error.h"

#include <KwJniServer/KwEnv.h>
#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwJavaException.h>
#include <KwJniServer/KwServerException.h>
#include <KwJniServer/KwServerIllegalArgumentException.h>
#include <KwJniServer/KwServerJniSupportException.h>
#include <KwJniServer/KwWrappedThrowable.h>

#include <any>
#include <cstring>
#include <functional>
#include <ios>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace {

// What kw_error_free leaves alone: the answer when there is no memory for
// an error object of its own.
kw_error outOfMemory = {"std::bad_alloc", nullptr, nullptr, nullptr, {}};

template <typename T>
bool isOf(const std::exception& object) {
    return dynamic_cast<const T*>(&object) != nullptr;
}

// The standard library's exceptions, named as the standard names them
// (typeid's name is the compiler's own). Every class derived from another
// comes before it: the first match names the object.
// clang-format off
const struct {
    bool (*isOf)(const std::exception&);
    const char* name;
} STANDARD_CLASSES[] = {
    {&isOf<std::bad_array_new_length>, "std::bad_array_new_length"},
    {&isOf<std::bad_alloc>, "std::bad_alloc"},
    {&isOf<std::bad_any_cast>, "std::bad_any_cast"},
    {&isOf<std::bad_cast>, "std::bad_cast"},
    {&isOf<std::bad_typeid>, "std::bad_typeid"},
    {&isOf<std::bad_function_call>, "std::bad_function_call"},
    {&isOf<std::bad_optional_access>, "std::bad_optional_access"},
    {&isOf<std::bad_variant_access>, "std::bad_variant_access"},
    {&isOf<std::bad_weak_ptr>, "std::bad_weak_ptr"},
    {&isOf<std::bad_exception>, "std::bad_exception"},
    {&isOf<std::domain_error>, "std::domain_error"},
    {&isOf<std::invalid_argument>, "std::invalid_argument"},
    {&isOf<std::length_error>, "std::length_error"},
    {&isOf<std::out_of_range>, "std::out_of_range"},
    {&isOf<std::logic_error>, "std::logic_error"},
    {&isOf<std::ios_base::failure>, "std::ios_base::failure"},
    {&isOf<std::system_error>, "std::system_error"},
    {&isOf<std::range_error>, "std::range_error"},
    {&isOf<std::overflow_error>, "std::overflow_error"},
    {&isOf<std::underflow_error>, "std::underflow_error"},
    {&isOf<std::runtime_error>, "std::runtime_error"},
};
// clang-format on

const char* standardNameOf(const std::exception& exception) {
    for (const auto& named : STANDARD_CLASSES) {
        if (named.isOf(exception)) {
            return named.name;
        }
    }
    return "std::exception";
}

// A new error object of the class, without texts; the shared one when there
// is no memory.
kw_error* newError(const char* nativeClass) noexcept {
    kw_error* error = new (std::nothrow) kw_error;
    if (error == nullptr) {
        return &outOfMemory;
    }
    error->nativeClass = nativeClass;
    return error;
}

std::unique_ptr<char[]> copyText(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

// Keeps a copy of the text that `read` gives. Reading it may fail in turn,
// a Java failure among others: the text then stays null, and the error
// object keeps every other text.
template <typename Read>
void keep(std::unique_ptr<char[]>& into, Read read) noexcept {
    try {
        into = copyText(read());
    } catch (...) {
    }
}

// How far a chain of sources is walked at most, should it change while it
// is read.
const int MAX_SOURCES = 1000;

// The class and message of each source throwable, nearest first. The walk
// ends after the original source, which the Java side finds once round a
// chain that comes back on itself.
void keepSources(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    try {
        const KwWrappedThrowable* original = exception.getOriginalSourceThrowable();
        _jthrowable* end = original != nullptr ? original->getThrowable() : nullptr;
        std::unique_ptr<KwWrappedThrowable> source(exception.getNextSourceThrowable());
        while (source && error.sources.size() < MAX_SOURCES) {
            kw_error::Source kept;
            keep(kept.className, [&] { return source->getClassName(); });
            keep(kept.message, [&] { return source->getMessage(); });
            error.sources.push_back(std::move(kept));
            if (end == nullptr || env->IsSameObject(source->getThrowable(), end)) {
                break;
            }
            source.reset(source->getNextSourceThrowable());
        }
    } catch (...) {
        // The sources read so far stay.
    }
}

void keepJavaTexts(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    keep(error.javaClass, [&] { return exception.getClassName(); });
    keep(error.message, [&] { return exception.getMessage(); });
    keep(error.stackTrace, [&] { return exception.getStackTrace(); });
    keepSources(exception, env, error);
}

kw_error* ofJava(KwJavaException& exception) noexcept {
    kw_error* error = newError(KwExceptionReport::nativeClassName(exception));
    if (error == &outOfMemory) {
        return error;
    }
    try {
        // One attachment for every text, instead of one each.
        KwEnv env(exception.getJvm());
        keepJavaTexts(exception, env, *error);
    } catch (...) {
        // Without an attachment no text can be read; a refused detach
        // comes after every text was read.
    }
    return error;
}

kw_error* ofLibrary(KwServerException& exception) noexcept {
    kw_error* error = newError(KwExceptionReport::nativeClassName(exception));
    if (error != &outOfMemory) {
        keep(error->message, [&] { return exception.getMessage(); });
        keep(error->stackTrace, [&] { return exception.getStackTrace(); });
    }
    return error;
}

kw_error* ofStandard(const std::exception& exception) noexcept {
    kw_error* error = newError(standardNameOf(exception));
    if (error != &outOfMemory) {
        keep(error->message, [&] { return exception.what(); });
    }
    return error;
}

const kw_error::Source* sourceAt(const kw_error* error, int index) {
    if (error == nullptr || index < 0 || static_cast<size_t>(index) >= error->sources.size()) {
        return nullptr;
    }
    return &error->sources[static_cast<size_t>(index)];
}

}  // namespace

namespace kwcapi {

kw_error* errorOfCurrentException() noexcept {
    try {
        throw;
    } catch (KwJavaException& e) {
        return ofJava(e);
    } catch (KwServerException& e) {
        return ofLibrary(e);
    } catch (std::exception& e) {
        return ofStandard(e);
    } catch (...) {
        // No standard way to name a type that is no std::exception.
        return newError("unknown");
    }
}

kw_error* errorOfJavaException(KwJavaException& exception) noexcept {
    return ofJava(exception);
}

void require(bool ok, const char* function, const char* problem) {
    if (!ok) {
        const std::string message = std::string(function) + ": " + problem;
        throw KwServerIllegalArgumentException(message.c_str());
    }
}

}  // namespace kwcapi

extern "C" {

const char* kw_error_class(const kw_error* error) {
    return error != nullptr ? error->nativeClass : nullptr;
}

const char* kw_error_java_class(const kw_error* error) {
    return error != nullptr ? error->javaClass.get() : nullptr;
}

const char* kw_error_message(const kw_error* error) {
    return error != nullptr ? error->message.get() : nullptr;
}

const char* kw_error_stack_trace(const kw_error* error) {
    return error != nullptr ? error->stackTrace.get() : nullptr;
}

int kw_error_source_count(const kw_error* error) {
    return error != nullptr ? static_cast<int>(error->sources.size()) : 0;
}

const char* kw_error_source_class(const kw_error* error, int index) {
    const kw_error::Source* source = sourceAt(error, index);
    return source != nullptr ? source->className.get() : nullptr;
}

const char* kw_error_source_message(const kw_error* error, int index) {
    const kw_error::Source* source = sourceAt(error, index);
    return source != nullptr ? source->message.get() : nullptr;
}

void kw_error_free(kw_error* error) {
    if (error != &outOfMemory) {
        delete error;
    }
}

}  // extern "C"
