/* Compiled by the build under each C standard and, through HeaderCheck.cpp,
 * as C++: kwjni.h alone, with warnings as errors, and a few of its functions
 * called. */
#include <KwJniServer/kwjni.h>

#include <stddef.h>

int kw_check_header(void);

int kw_check_header(void) {
    kw_error* error = NULL;
    kw_server* server = kw_server_open("default", &error);
    int count = 0;
    char** results = kw_invoke(server, "echo", NULL, 0, NULL, &count, &error);
    const char* texts[4];
    texts[0] = kw_error_class(error);
    texts[1] = kw_error_java_class(error);
    texts[2] = kw_error_message(error);
    texts[3] = kw_error_stack_trace(error);
    kw_results_free(results, count);
    kw_error_free(error);
    kw_server_close(server);
    return texts[0] != NULL;
}
