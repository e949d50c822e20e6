/* Runs the bundled server's echo service with the configuration "default"
 * through the C interface and prints each result string on its own line:
 * kwchost [ARGUMENT...] (without arguments, "hello" and "world"). */
#include <KwJniServer/kwjni.h>

#include <stdio.h>

int main(int argc, char** argv) {
    const char* fallback[] = {"hello", "world"};
    const char* const* args = argc > 1 ? (const char* const*)(argv + 1) : fallback;
    const int count = argc > 1 ? argc - 1 : 2;
    kw_error* error = NULL;
    /* Creates the VM, on the bundled jar the library finds beside itself. */
    kw_server* server = kw_server_open("default", &error);
    int results = 0;
    char** echoed = server != NULL ? kw_invoke(server, "echo", NULL, count, args, &results, &error)
                                   : NULL;
    for (int i = 0; i < results; ++i) {
        printf("echo[%d]: %s\n", i, echoed[i] != NULL ? echoed[i] : "(null)");
    }
    kw_results_free(echoed, results);
    /* The VM runs on to the process's end: this output goes out ahead of
     * anything the VM may print as the process exits. */
    fflush(stdout);
    kw_server_close(server);
    if (error != NULL) {
        fprintf(stderr, "kwchost: %s: %s\n", kw_error_class(error),
                kw_error_message(error) != NULL ? kw_error_message(error) : "");
        kw_error_free(error);
        return 1;
    }
    return 0;
}
