#ifndef KW_JDK11_INIT_ARGS_H
#define KW_JDK11_INIT_ARGS_H

#include "KwJniServerDefs.h"

#include <jni.h>

#include <cstdarg>
#include <cstdio>

// The VM initialisation block of the JNI 1.1 invocation interface, as the
// JNI 1.1 documentation lists its fields. Current JDK headers no longer
// declare it and current VMs refuse it; the KwJni11Invocation library translates it.
struct JDK1_1InitArgs {
    jint version;  // JNI_VERSION_1_1

    char** properties;     // null-terminated "name=value" strings, or null
    jint checkSource;      // check whether sources are newer than classes
    jint nativeStackSize;  // maximum native stack size, bytes
    jint javaStackSize;    // maximum Java stack size, bytes
    jint minHeapSize;      // initial heap size, bytes
    jint maxHeapSize;      // maximum heap size, bytes
    jint verifyMode;       // 0: none, 1: remotely loaded code, 2: all code
    char* classpath;       // the class path, entries separated by ':'

    jint(JNICALL* vfprintf)(FILE* fp, const char* format, va_list args);
    void(JNICALL* exit)(jint code);
    void(JNICALL* abort)(void);

    jint enableClassGC;    // collect unused classes
    jint enableVerboseGC;  // report garbage collections
    jint disableAsyncGC;   // no collection in a background thread

    jint verbose;        // report class loading
    jboolean debugging;  // start the debugger agent
    jint debugPort;      // port of the debugger agent
};

#endif
