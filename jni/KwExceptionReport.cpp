#include "KwExceptionReport.h"

#include "KwJavaException.h"
#include "KwJavaExceptionTable.h"
#include "KwJavaFailure.h"
#include "KwServerException.h"
#include "KwServerIllegalArgumentException.h"
#include "KwServerJniClassCastException.h"
#include "KwServerJniSupportException.h"
#include "KwServerTimeoutException.h"
#include "KwWrappedThrowable.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace {

using Table = KwJavaExceptionTable;
using Kind = Table::Kind;

// A Java exception is named by its kind and the kinds of its bases, then as
// a KwJavaException and a KwServerException.
constexpr bool namesFit() {
    for (std::size_t i = 0; i < Table::SIZE; ++i) {
        if (Table::depthOf(Table::kindAt(i)) + 2 > KwExceptionReport::MAX_NATIVE_CLASSES) {
            return false;
        }
    }
    return true;
}
static_assert(namesFit(), "MAX_NATIVE_CLASSES holds the names of the deepest class");

template <class T>
bool isOf(const KwServerException& exception) {
    return dynamic_cast<const T*>(&exception) != nullptr;
}

// The native-side classes, most specific first: the first class an exception
// is of names it, and each later one it is of is a base of that one.
const struct {
    bool (*isOf)(const KwServerException&);
    const char* name;
} NATIVE_SIDE_CLASSES[] = {
    {&isOf<KwServerIllegalArgumentException>, "KwServerIllegalArgumentException"},
    {&isOf<KwServerJniClassCastException>, "KwServerJniClassCastException"},
    {&isOf<KwServerTimeoutException>, "KwServerTimeoutException"},
    {&isOf<KwServerJniSupportException>, "KwServerJniSupportException"},
};

const char* nativeClassOf(const KwJavaException& exception) {
    return Table::nativeClassName(KwJavaFailure::kindOf(exception));
}

// The text that `ask` gives, or null when it throws.
template <class Ask>
const char* textOrNull(Ask ask) noexcept {
    try {
        return ask();
    } catch (...) {
        return nullptr;
    }
}

// Why a text could not be had: what was thrown, which is being handled. The
// failure's own texts are asked once and not described in turn, so this ends.
void printWhy(std::FILE* out) noexcept {
    const char* why = nullptr;
    try {
        throw;
    } catch (KwJavaException& failure) {
        // Java's display text of what Java threw, without the context.
        why = textOrNull([&] { return failure.getKwWrappedThrowable()->toString(); });
        if (why == nullptr) {
            why = textOrNull([&] { return failure.getClassName(); });
        }
    } catch (KwServerException& failure) {
        why = textOrNull([&] { return failure.toString(); });
    } catch (std::bad_alloc&) {
        why = "out of memory";
    } catch (std::exception& failure) {
        why = failure.what();
    } catch (...) {
    }
    std::fputs(why != nullptr ? why : "an unknown failure", out);
}

// Called while the failure that kept the text away is being handled.
void printUnavailable(std::FILE* out, const char* name) noexcept {
    std::fprintf(out, "[the %s cannot be had: ", name);
    printWhy(out);
    std::fputs("]", out);
}

// Writes the text `ask` gives ("" for null), or which text could not be had.
template <class Ask>
void printText(std::FILE* out, const char* name, Ask ask) noexcept {
    try {
        const char* text = ask();
        std::fputs(text != nullptr ? text : "", out);
    } catch (...) {
        printUnavailable(out, name);
    }
}

// "CLASS: MESSAGE", without the line feed. A Java exception whose Java
// message cannot be had still shows the library's context message.
void printFirstLine(std::FILE* out, KwServerException& e, KwJavaException* java) noexcept {
    printText(out, "class name", [&] { return e.getClassName(); });
    std::fputs(": ", out);
    try {
        const char* message = e.getMessage();
        std::fputs(message != nullptr ? message : "", out);
    } catch (...) {
        const char* context = java != nullptr ? java->getContextMessage() : nullptr;
        if (context != nullptr) {
            std::fprintf(out, "%s\n", context);
        }
        printUnavailable(out, java != nullptr ? "Java message" : "message");
    }
}

// Nothing when there is no trace.
void printStackTrace(std::FILE* out, KwServerException& e) noexcept {
    try {
        const char* trace = e.getStackTrace();
        if (trace != nullptr && *trace != '\0') {
            std::fputs(trace, out);
            if (trace[std::strlen(trace) - 1] != '\n') {
                std::fputc('\n', out);
            }
        }
    } catch (...) {
        printUnavailable(out, "stack trace");
        std::fputc('\n', out);
    }
}

// Each source once (the walk ends at a throwable it met before), until the
// end of the chain, the walk's bound or the first step that fails.
void printSources(std::FILE* out, KwJavaException& java) noexcept {
    std::unique_ptr<KwWrappedThrowable> source;
    try {
        source.reset(java.getNextSourceThrowable());
        while (source) {
            std::fputs("source: ", out);
            printText(out, "class name", [&] { return source->getClassName(); });
            std::fputs(": ", out);
            printText(out, "message", [&] { return source->getMessage(); });
            std::fputc('\n', out);
            std::unique_ptr<KwWrappedThrowable> next(source->getNextSourceThrowable());
            if (!next && source->isSourceWalkCut()) {
                // The line the Java stack trace ends with, too. How many
                // are left is not known: the chain may never end.
                std::fprintf(out, "... more sources not shown (a walk of sources stops at %d)\n",
                             KwWrappedThrowable::MAX_SOURCES);
            }
            source = std::move(next);
        }
    } catch (...) {
        printUnavailable(out, "next source");
        std::fputc('\n', out);
    }
}

}  // namespace

void KwExceptionReport::print(std::FILE* out, KwServerException& e, const char* prefix,
                              Detail detail) noexcept {
    KwJavaException* java = dynamic_cast<KwJavaException*>(&e);
    std::fputs(prefix != nullptr ? prefix : "", out);
    printFirstLine(out, e, java);
    std::fputc('\n', out);
    if (detail == BRIEF) {
        return;
    }
    printStackTrace(out, e);
    if (java != nullptr) {
        printSources(out, *java);
        std::fprintf(out, "native class: %s\n", nativeClassOf(*java));
    }
}

const char* KwExceptionReport::nativeClassName(KwServerException& e) noexcept {
    if (const KwJavaException* java = dynamic_cast<const KwJavaException*>(&e)) {
        return nativeClassOf(*java);
    }
    // The native-side exceptions name their own class and ask no Java.
    const char* name = textOrNull([&e] { return e.getClassName(); });
    return name != nullptr ? name : "KwServerException";
}

int KwExceptionReport::nativeClassNames(KwServerException& e,
                                        const char* (&names)[MAX_NATIVE_CLASSES]) noexcept {
    int count = 0;
    names[count++] = nativeClassName(e);
    const auto add = [&names, &count](const char* name) {
        if (count < MAX_NATIVE_CLASSES && std::strcmp(name, names[0]) != 0) {
            names[count++] = name;
        }
    };
    if (const KwJavaException* java = dynamic_cast<const KwJavaException*>(&e)) {
        for (Kind kind = KwJavaFailure::kindOf(*java); kind != Kind::OTHER;
             kind = Table::baseOf(kind)) {
            add(Table::nativeClassName(kind));
        }
        add("KwJavaException");
    } else {
        for (const auto& c : NATIVE_SIDE_CLASSES) {
            if (c.isOf(e)) {
                add(c.name);
            }
        }
    }
    // The root, which every library exception is.
    add("KwServerException");
    return count;
}
