#ifndef KW_JNI_SERVER_DEFS_H
#define KW_JNI_SERVER_DEFS_H

// Definitions shared by every header of the library. Each library header
// includes this one first, so the JNI level constants are always available.

// JNI levels the library can be built for; the build chooses one with
// -DKW_JDK=KW_JDK_11 or -DKW_JDK=KW_JDK_12.
#define KW_JDK_11 11
#define KW_JDK_12 12

#ifndef KW_JDK
#define KW_JDK KW_JDK_12
#endif

#if KW_JDK != KW_JDK_11 && KW_JDK != KW_JDK_12
#error "KW_JDK must be KW_JDK_11 or KW_JDK_12"
#endif

// What the shared libraries export: they are built with hidden visibility
// (-fvisibility=hidden -fvisibility-inlines-hidden), so a class a host uses
// carries KW_API between `class` and its name, and nothing else of the
// library is seen from outside it:
//
//     class KW_API KwServerJniSupportException : public KwServerException {
//
// An exported class exports its members, its virtual table and its type
// information; the type information is what lets a host catch a thrown
// exception by its class or by a base, so every exception class carries
// KW_API, and so does a class template that public classes derive from.
// Internal helpers carry none, and no public header includes theirs.
// scripts/check-package.sh holds the list of public headers and checks the
// exported symbols against it.
#define KW_API __attribute__((visibility("default")))

// A two-valued flag: 0 for false, 1 for true.
typedef int boolean_t;

#endif
