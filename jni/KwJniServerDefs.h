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

// A two-valued flag: 0 for false, 1 for true.
typedef int boolean_t;

#endif
