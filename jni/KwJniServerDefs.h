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
// cmake/KwPublicHeaders.txt lists the public headers, for the installation
// and for scripts/check-package.sh, which checks the exported symbols.
#define KW_API __attribute__((visibility("default")))

// What an exported class keeps to itself: its internal members (named with a
// leading underscore, static data, locks and tables included) carry
// KW_INTERNAL at the start of their declarations and are not exported, so
// that changing one changes no host's binary interface:
//
//     KW_INTERNAL static void _createDefaultVM();
//
// It goes on the members that are symbols of the library's own (member
// functions defined in its sources, static data members) and on member
// types, which the templates instantiated with them follow, the standard
// library's included. An inline member is the code of whoever calls it, and
// is hidden in the library anyway (-fvisibility-inlines-hidden). A member
// that a public inline function reads or calls stays exported, since that
// code is compiled into the host (KwJvm::getEnv() reads _env);
// cmake/KwExportedInternals.txt lists each with its reason, and
// scripts/check-package.sh fails on any other. GCC ignores KW_INTERNAL on a
// static data member of a class template, which takes its class's
// visibility: cmake/KwHiddenTemplateStatics.map hides those by name.
#define KW_INTERNAL __attribute__((visibility("hidden")))

// A two-valued flag: 0 for false, 1 for true.
typedef int boolean_t;

#endif
