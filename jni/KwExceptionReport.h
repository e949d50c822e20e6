#ifndef KW_EXCEPTION_REPORT_H
#define KW_EXCEPTION_REPORT_H

#include "KwJniServerDefs.h"

#include <cstdio>

class KwServerException;

// Describes a library exception in a failure handler without failing in turn.
// A Java exception's accessors fetch their texts from Java on first use and
// throw what Java throws meanwhile (getClassName, getMessage, toString,
// getStackTrace, the source walk), so a handler that calls them can fail
// while it reports and lose the failure it reports. print asks each in turn
// and writes what it got, or which text could not be had and why, in the
// form "[the message cannot be had: java.lang.IllegalStateException: ...]".
class KW_API KwExceptionReport {
public:
    KwExceptionReport() = delete;

    enum Detail {
        // "CLASS: MESSAGE": the Java class name of a Java exception, the
        // native class name of any other; the message may span lines.
        BRIEF,
        // That line, then the stack trace, a line "source: CLASS: MESSAGE"
        // for each source throwable (at most KwWrappedThrowable::MAX_SOURCES
        // of them, then the line "... more sources not shown (a walk of
        // sources stops at MAX_SOURCES)" when the chain goes on), and for a
        // Java exception the line "native class: NAME" naming the class a
        // handler catches it as.
        FULL,
    };

    // Writes the report to `out`, `prefix` (may be null) starting its first
    // line, and every line ended by a line feed. Never throws and never
    // aborts; a later accessor call asks Java again for what it could not
    // have. Writes through stdio only, needing no memory of its own.
    static void print(std::FILE* out, KwServerException& e, const char* prefix = nullptr,
                      Detail detail = FULL) noexcept;
    // The name of the library class that `e` is thrown as and caught by
    // ("KwServiceJavaException", "KwServerJniSupportException", ...). Asks no
    // Java and never throws.
    static const char* nativeClassName(KwServerException& e) noexcept;

    // The most names nativeClassNames gives: the deepest library class is
    // four classes below KwServerException.
    static constexpr int MAX_NATIVE_CLASSES = 5;
    // The names of the classes a handler can catch `e` as: nativeClassName
    // first, then each library class it derives from, up to
    // "KwServerException". Writes at most MAX_NATIVE_CLASSES literals to
    // `names` and returns how many. Asks no Java and never throws.
    static int nativeClassNames(KwServerException& e,
                                const char* (&names)[MAX_NATIVE_CLASSES]) noexcept;
};

#endif
