#include "kwjni_error.h"

#include <KwJniServer/KwEnv.h>
#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwJavaException.h>
#include <KwJniServer/KwJniUtil.h>
#include <KwJniServer/KwLocalRef.h>
#include <KwJniServer/KwLocalServerJavaException.h>
#include <KwJniServer/KwLocalServerJavaRuntimeException.h>
#include <KwJniServer/KwServerException.h>
#include <KwJniServer/KwServerIllegalArgumentException.h>
#include <KwJniServer/KwServerJniSupportException.h>
#include <KwJniServer/KwServiceSessionJavaException.h>
#include <KwJniServer/KwStringUtil.h>
#include <KwJniServer/KwUtf8.h>
#include <KwJniServer/KwServiceSessionJavaRuntimeException.h>
#include <KwJniServer/KwWrappedExceptionSupport.h>
#include <KwJniServer/KwWrappedThrowable.h>

#include <algorithm>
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
// an error object of its own. It is of the standard types only: what failed
// before is lost, so it claims no class of the library.
kw_error outOfMemory = [] {
    kw_error error;
    error.classes[0] = "std::bad_alloc";
    error.classes[1] = "std::exception";
    error.classCount = 2;
    return error;
}();

static_assert(KwExceptionReport::MAX_NATIVE_CLASSES <= kw_error::MAX_CLASSES,
              "an error object holds every class of a library exception");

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

// A new error object without classes or texts; the shared one when there is
// no memory.
kw_error* newError() noexcept {
    kw_error* error = new (std::nothrow) kw_error;
    return error != nullptr ? error : &outOfMemory;
}

// The standard type that names the object, then every standard type of the
// table it is of, each a base of the first, then "std::exception".
void keepStandardClasses(const std::exception& exception, kw_error& error) noexcept {
    for (const auto& named : STANDARD_CLASSES) {
        if (error.classCount < kw_error::MAX_CLASSES - 1 && named.isOf(exception)) {
            error.classes[error.classCount++] = named.name;
        }
    }
    error.classes[error.classCount++] = "std::exception";
}

void keepLibraryClasses(KwServerException& exception, kw_error& error) noexcept {
    const char* names[KwExceptionReport::MAX_NATIVE_CLASSES];
    error.classCount = KwExceptionReport::nativeClassNames(exception, names);
    std::copy(names, names + error.classCount, error.classes);
}

// Keeps a copy of the text that `read` gives. Reading it may fail in turn,
// a Java failure among others: the text then stays null, and the error
// object keeps every other text.
template <typename Read>
void keep(std::unique_ptr<char[]>& into, Read read) noexcept {
    try {
        into = KwStringUtil::copyText(read());
    } catch (...) {
    }
}

// The class and message of each source throwable, nearest first, each once
// (the walk ends at a throwable it met before), until the end of the chain,
// the walk's bound, or the first step that fails: a getCause() that throws,
// among others. The sources read before a failing step stay.
void keepSources(KwJavaException& exception, kw_error& error) noexcept {
    try {
        std::unique_ptr<KwWrappedThrowable> source(exception.getNextSourceThrowable());
        while (source) {
            kw_error::Source kept;
            keep(kept.className, [&] { return source->getClassName(); });
            keep(kept.message, [&] { return source->getMessage(); });
            error.sources.push_back(std::move(kept));
            std::unique_ptr<KwWrappedThrowable> next(source->getNextSourceThrowable());
            error.sourcesCut = !next && source->isSourceWalkCut();
            source = std::move(next);
        }
    } catch (...) {
        error.sourcesCut = true;
    }
}

// The identifiers of a service exception of either tree: its service's and
// that service's server's.
template <class Service>
void keepServiceIds(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    const Service* service = dynamic_cast<const Service*>(&exception);
    if (service == nullptr) {
        return;
    }
    try {
        const KwServiceId id = service->getServiceId(env);
        keep(error.serviceId, [&] { return id.getIdentifierString(); });
        keep(error.serviceName, [&] { return id.getServiceName(); });
        const KwServerId server = id.getServerId(env);
        keep(error.serverId, [&] { return server.getIdentifierString(); });
    } catch (...) {
        // An identifier Java does not give: the texts read so far stay.
    }
}

template <class LocalServer>
void keepServerId(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    const LocalServer* local = dynamic_cast<const LocalServer*>(&exception);
    if (local == nullptr) {
        return;
    }
    try {
        const KwServerId id = local->getServerId(env);
        keep(error.serverId, [&] { return id.getIdentifierString(); });
    } catch (...) {
    }
}

template <class Session>
void keepClientContext(KwJavaException& exception, kw_error& error) noexcept {
    if (const Session* session = dynamic_cast<const Session*>(&exception)) {
        keep(error.clientContext, [&] { return session->getClientContextId(); });
    }
}

void keepIds(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    // At most one of the four classes applies.
    keepServiceIds<KwServiceJavaException>(exception, env, error);
    keepServiceIds<KwServiceJavaRuntimeException>(exception, env, error);
    keepServerId<KwLocalServerJavaException>(exception, env, error);
    keepServerId<KwLocalServerJavaRuntimeException>(exception, env, error);
    keepClientContext<KwServiceSessionJavaException>(exception, error);
    keepClientContext<KwServiceSessionJavaRuntimeException>(exception, error);
}

// Every text in one call into Java, instead of a call (and an attachment)
// each; false, with nothing kept, when that call or a copy fails (without
// room on the Java heap for the texts, among others): the texts are then
// read one by one, each failure on its own.
bool keepTextsAtOnce(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    using Support = KwWrappedExceptionSupport;
    try {
        const KwJvm jvm = exception.getJvm();
        KwLocalRef<_jobjectArray*> texts(
            env, Support::getErrorTexts(
                     jvm, env, exception.getKwWrappedThrowable()->_localThrowable(env).get()));
        const jsize count = texts.get() != nullptr ? env->GetArrayLength(texts.get()) : 0;
        if (count < Support::ERROR_FIRST_SOURCE) {
            return false;
        }
        // Within the array's bounds: the VM raises nothing.
        const auto text = [&](jsize i) {
            return KwLocalRef<_jstring*>(
                env, static_cast<_jstring*>(env->GetObjectArrayElement(texts.get(), i)));
        };
        const auto copy = [&](jsize i) {
            return KwJniUtil::createUTFStringAfter(env, nullptr, text(i).get());
        };
        kw_error kept;
        kept.javaClass = copy(Support::ERROR_CLASS_NAME);
        kept.message = exception._messageOf(env, text(Support::ERROR_MESSAGE).get());
        kept.stackTrace = copy(Support::ERROR_STACK_TRACE);
        kept.serverId = copy(Support::ERROR_SERVER_ID);
        kept.serviceId = copy(Support::ERROR_SERVICE_ID);
        kept.serviceName = copy(Support::ERROR_SERVICE_NAME);
        kept.clientContext = copy(Support::ERROR_CLIENT_CONTEXT);
        kept.sourcesCut = text(Support::ERROR_SOURCES_CUT).get() != nullptr;
        kept.sources.reserve(static_cast<size_t>((count - Support::ERROR_FIRST_SOURCE) / 2));
        for (jsize i = Support::ERROR_FIRST_SOURCE; i + 1 < count; i += 2) {
            kw_error::Source source;
            source.className = copy(i);
            source.message = copy(i + 1);
            kept.sources.push_back(std::move(source));
        }
        error.javaClass = std::move(kept.javaClass);
        error.message = std::move(kept.message);
        error.stackTrace = std::move(kept.stackTrace);
        error.serverId = std::move(kept.serverId);
        error.serviceId = std::move(kept.serviceId);
        error.serviceName = std::move(kept.serviceName);
        error.clientContext = std::move(kept.clientContext);
        error.sources = std::move(kept.sources);
        error.sourcesCut = kept.sourcesCut;
        return true;
    } catch (...) {
        return false;
    }
}

void keepJavaTexts(KwJavaException& exception, JNIEnv_* env, kw_error& error) noexcept {
    keep(error.javaClass, [&] { return exception.getClassName(); });
    keep(error.message, [&] { return exception.getMessage(); });
    if (!error.message) {
        // The Java message cannot be had: what the library was doing still
        // says most of the failure.
        keep(error.message, [&] { return exception.getContextMessage(); });
    }
    keep(error.stackTrace, [&] { return exception.getStackTrace(); });
    keepIds(exception, env, error);
    keepSources(exception, error);
}

kw_error* ofJava(KwJavaException& exception) noexcept {
    kw_error* error = newError();
    if (error == &outOfMemory) {
        return error;
    }
    keepLibraryClasses(exception, *error);
    try {
        // One attachment for every text, instead of one each.
        KwEnv env(exception.getJvm());
        if (!keepTextsAtOnce(exception, env, *error)) {
            keepJavaTexts(exception, env, *error);
        }
    } catch (...) {
        // Without an attachment no text can be read; a refused detach
        // comes after every text was read.
    }
    return error;
}

kw_error* ofLibrary(KwServerException& exception) noexcept {
    kw_error* error = newError();
    if (error != &outOfMemory) {
        keepLibraryClasses(exception, *error);
        keep(error->message, [&] { return exception.getMessage(); });
        keep(error->stackTrace, [&] { return exception.getStackTrace(); });
    }
    return error;
}

kw_error* ofStandard(const std::exception& exception) noexcept {
    kw_error* error = newError();
    if (error != &outOfMemory) {
        keepStandardClasses(exception, *error);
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
        kw_error* error = newError();
        if (error != &outOfMemory) {
            error->classes[error->classCount++] = "unknown";
        }
        return error;
    }
}

kw_error* errorOfJavaException(KwJavaException& exception) noexcept {
    return ofJava(exception);
}

kw_error* errorOfFailure(KwJavaFailure::Parts failure) noexcept {
    KwJavaFailure owner(failure);
    std::unique_ptr<KwJavaException> exception;
    try {
        exception.reset(owner.create());
    } catch (...) {
        // No memory for the exception, so none for its texts either.
        return &outOfMemory;
    }
    return ofJava(*exception);
}

const char* const NOT_ON_OWN_STACK =
    "called on a stack that is not the thread's own (as some FFIs make calls), where the thread "
    "can be neither entered nor left.";

void require(bool ok, const char* function, const char* problem) {
    if (!ok) {
        const std::string message = std::string(function) + ": " + problem;
        throw KwServerIllegalArgumentException(message.c_str());
    }
}

void checkText(const char* text, const char* what, int number) {
    KwUtf8::Utf16 checked(text, what, number);
}

}  // namespace kwcapi

extern "C" {

const char* kw_error_class(const kw_error* error) {
    return error != nullptr ? error->classes[0] : nullptr;
}

int kw_error_is(const kw_error* error, const char* native_class) {
    if (error == nullptr || native_class == nullptr) {
        return 0;
    }
    for (int i = 0; i < error->classCount; ++i) {
        if (std::strcmp(error->classes[i], native_class) == 0) {
            return 1;
        }
    }
    return 0;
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

const char* kw_error_server_id(const kw_error* error) {
    return error != nullptr ? error->serverId.get() : nullptr;
}

const char* kw_error_service_id(const kw_error* error) {
    return error != nullptr ? error->serviceId.get() : nullptr;
}

const char* kw_error_service_name(const kw_error* error) {
    return error != nullptr ? error->serviceName.get() : nullptr;
}

const char* kw_error_client_context(const kw_error* error) {
    return error != nullptr ? error->clientContext.get() : nullptr;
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

int kw_error_sources_cut(const kw_error* error) {
    return error != nullptr && error->sourcesCut ? 1 : 0;
}

void kw_error_free(kw_error* error) {
    if (error != &outOfMemory) {
        delete error;
    }
}

}  // extern "C"
