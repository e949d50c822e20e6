/* A host written in C: the class path, a server of the bundled configuration
 * "default", two services on a thread entered for them, a failure with its
 * texts, and a timed call.
 *
 * Run as: CHost /path/to/KwDeploymentServer.jar */
#include <KwJniServer/kwjni.h>

#include <stdio.h>
#include <string.h>

// [snippet:report]
/* Any text of an error object may be NULL. */
static const char* text(const char* maybe) {
    return maybe != NULL ? maybe : "(none)";
}

/* Prints a failure and releases its error object. */
static void report(const char* what, kw_error* error) {
    printf("%s failed: %s: %s\n", what, text(kw_error_class(error)), text(kw_error_message(error)));
    for (int i = 0; i < kw_error_source_count(error); ++i) {
        printf("  source: %s: %s\n", text(kw_error_source_class(error, i)),
               text(kw_error_source_message(error, i)));
    }
    kw_error_free(error);
}
// [end:report]

// [snippet:timed]
/* A timed call: back within 2000 ms whatever the service does. A service
 * still running then has its Java thread interrupted, and the call fails
 * with a "KwServerTimeoutException". */
static void invoke_timed(kw_server* server, const char* service, const char* argument) {
    kw_error* error = NULL;
    int count = 0;
    char** results = kw_invoke_for(server, service, NULL, 1, &argument, 2000, &count, &error);
    if (results != NULL) {
        printf("%s[0] = %s\n", service, text(results[0]));
        kw_results_free(results, count);
    } else if (strcmp(text(kw_error_class(error)), "KwServerTimeoutException") == 0) {
        printf("%s ran out of time: %s\n", service, text(kw_error_message(error)));
        kw_error_free(error);
    } else {
        report(service, error);
    }
}
// [end:timed]

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    // [snippet:open]
    kw_error* error = NULL;
    if (kw_vm_set_class_path(argv[1], &error) != 0) {
        report("kw_vm_set_class_path", error);
        return 1;
    }
    kw_server* server = kw_server_open("default", &error); /* creates the VM */
    if (server == NULL) {
        report("kw_server_open", error);
        return 1;
    }
    // [end:open]

    // [snippet:invoke]
    /* Entered around the calls: attached until the leave. */
    if (kw_thread_enter(&error) != 0) {
        report("kw_thread_enter", error);
        kw_server_close(server);
        return 1;
    }
    const char* args[] = {"hello", "w\xc3\xb6rld"};
    int count = 0;
    char** results = kw_invoke(server, "upper", NULL, 2, args, &count, &error);
    if (results != NULL) {
        for (int i = 0; i < count; ++i) {
            printf("upper[%d] = %s\n", i, text(results[i]));
        }
        kw_results_free(results, count); /* the strings and the array */
    } else {
        report("upper", error);
    }
    const char* failure[] = {"illegalState", "boom"};
    if (kw_invoke(server, "fail", NULL, 2, failure, &count, &error) == NULL) {
        report("fail", error);
    }
    invoke_timed(server, "echo", "in time");
    kw_thread_leave(NULL);
    kw_server_close(server); /* the VM stays, for the process's life */
    // [end:invoke]
    /* Ahead of anything the VM, still running, may print as the process exits. */
    fflush(stdout);
    return 0;
}
