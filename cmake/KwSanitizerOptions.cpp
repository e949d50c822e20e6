// The run-time options of the sanitizer build, compiled into each of its
// programs (the sanitizers ask for them before main runs). The texts come
// from KwSanitizers.cmake.

extern "C" const char* __asan_default_options() {
    return KW_ASAN_OPTIONS;
}

extern "C" const char* __ubsan_default_options() {
    return KW_UBSAN_OPTIONS;
}
