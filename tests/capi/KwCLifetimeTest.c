/* The C interface over a process's life: opens that fail leave the process
 * able to open a server. One case per process, named by the first argument;
 * prints "passed" when every check of the case held.
 *   KwCLifetimeTest CASE */
#define _POSIX_C_SOURCE 200809L

#include <KwJniServer/kwjni.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what, int line) {
    if (!ok) {
        fprintf(stderr, "KwCLifetimeTest.c:%d: check failed: %s\n", line, what);
        ++failures;
    }
}
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

/* The one result of `service`, "<failed: class: message>" when it fails. */
static void invokeOne(kw_server* server, const char* service, const char* argument, char* out,
                      size_t size) {
    kw_error* error = NULL;
    int count = 0;
    char** results =
        kw_invoke(server, service, NULL, argument != NULL ? 1 : 0, &argument, &count, &error);
    if (results == NULL) {
        snprintf(out, size, "<failed: %s: %s>", kw_error_class(error), kw_error_message(error));
        kw_error_free(error);
        return;
    }
    snprintf(out, size, "%s", count == 1 && results[0] != NULL ? results[0] : "<no result>");
    kw_results_free(results, count);
}

static int answers(kw_server* server, const char* service, const char* argument,
                   const char* expected) {
    char text[512];
    invokeOne(server, service, argument, text, sizeof text);
    if (strcmp(text, expected) != 0) {
        fprintf(stderr, "  %s answered \"%s\", not \"%s\"\n", service, text, expected);
        return 0;
    }
    return 1;
}

static void setClassPath(void) {
    CHECK(kw_vm_set_class_path(KW_TEST_CLASSPATH, NULL) == 0);
}

/* --- Failed opens, and opening again after the last close -------------------------- */

struct FailedOpen {
    const char* configuration;
    const char* serverClass;
    const char* factory;
    const char* nativeClass;
};

static const struct FailedOpen FAILED_OPENS[] = {
    {NULL, NULL, NULL, "KwServerIllegalArgumentException"},
    {"kw\xc0test", NULL, NULL, "KwServerIllegalArgumentException"},
    {"nosuch", NULL, NULL, "KwServerJavaException"},
    {"kwtest-lifetime", "no/such/Server", "create", "KwServerJniSupportException"},
    {"kwtest-lifetime", "kwtest/servers/CountingServer", "createNull",
     "KwServerJniSupportException"},
};

static void* openOnAnotherThread(void* unused) {
    (void)unused;
    kw_server* server = kw_server_open("kwtest-lifetime", NULL);
    CHECK(server != NULL);
    CHECK(answers(server, "echo", "other thread", "other thread"));
    kw_server_close(server);
    return NULL;
}

static void failedOpens(void) {
    setClassPath();
    for (size_t i = 0; i < sizeof FAILED_OPENS / sizeof FAILED_OPENS[0]; ++i) {
        const struct FailedOpen* open = &FAILED_OPENS[i];
        kw_error* error = NULL;
        CHECK(kw_server_open_class(open->configuration, open->serverClass, open->factory, &error) ==
              NULL);
        if (error == NULL || strcmp(kw_error_class(error), open->nativeClass) != 0) {
            fprintf(stderr, "  open %zu failed as %s, not %s\n", i,
                    error != NULL ? kw_error_class(error) : "nothing", open->nativeClass);
            ++failures;
        }
        kw_error_free(error);
    }
    /* Opened after all, here and, while that one is open, on another thread. */
    kw_server* server = kw_server_open("kwtest-lifetime", NULL);
    CHECK(server != NULL);
    CHECK(answers(server, "echo", "again", "again"));
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, openOnAnotherThread, NULL) == 0);
    pthread_join(thread, NULL);
    kw_server_close(server);
}

struct Case {
    const char* name;
    void (*run)(void);
};

static const struct Case CASES[] = {
    {"FailedOpens", failedOpens},
};

int main(int argc, char** argv) {
    for (size_t i = 0; argc == 2 && i < sizeof CASES / sizeof CASES[0]; ++i) {
        if (strcmp(argv[1], CASES[i].name) == 0) {
            CASES[i].run();
            if (failures == 0) {
                printf("passed\n");
            }
            return failures == 0 ? 0 : 1;
        }
    }
    fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
}
