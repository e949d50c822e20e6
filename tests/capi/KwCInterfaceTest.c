/* The C interface, from C: one case per process (a VM cannot be created
 * twice in one), named by the first argument; prints "passed" when every
 * check of the case held.
 *   KwCInterfaceTest CASE */
/* Barriers are POSIX, beyond C99. */
#define _POSIX_C_SOURCE 200809L

#include <KwJniServer/kwjni.h>

#include <jni.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

/* Guards the failure count and the lines check() prints, since eightThreads runs checks on several
   threads at once. */
static pthread_mutex_t failuresLock = PTHREAD_MUTEX_INITIALIZER;
/* main reads this without the lock, which is sound because each case joins its threads before it
   returns. */
static int failures = 0;

/* Records a failed check and goes on, so one run can report several failures. Code after a check
   must therefore cope with the check having failed, as the repeated NULL tests before dereferences
   do. */
static void check(int ok, const char* what, const char* file, int line) {
    if (!ok) {
        pthread_mutex_lock(&failuresLock);
        fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
        ++failures;
        pthread_mutex_unlock(&failuresLock);
    }
}

/* Both NULL, or the same text. */
static int same(const char* a, const char* b) {
    /* If either side is NULL the pointers themselves are compared, so strcmp gets two real strings
       and a NULL differs from an empty text. */
    return a == NULL || b == NULL ? a == b : strcmp(a, b) == 0;
}

/* A NULL text has no prefix, so a missing error message fails the check instead of crashing in
   strncmp. */
static int startsWith(const char* text, const char* prefix) {
    return text != NULL && strncmp(text, prefix, strlen(prefix)) == 0;
}

/* The condition's own source text becomes the message, which is why a negated string literal can
   serve as a check that fails with a chosen text. */
#define CHECK(condition) check((condition) != 0, #condition, __FILE__, __LINE__)
/* Each argument is evaluated once, into a local, so a call with side effects may be passed. The
   do/while wrapper makes the macro a single statement, usable in an if without braces. */
#define CHECK_TEXT(actual, expected)                                                   \
    do {                                                                               \
        const char* actual_ = (actual);                                                \
        const char* expected_ = (expected);                                            \
        if (!same(actual_, expected_)) {                                               \
            fprintf(stderr, "  %s is \"%s\", not \"%s\"\n", #actual,                   \
                    actual_ != NULL ? actual_ : "(null)",                              \
                    expected_ != NULL ? expected_ : "(null)");                         \
        }                                                                              \
        check(same(actual_, expected_), #actual " == " #expected, __FILE__, __LINE__); \
    } while (0)

#define FOUR_BYTE "\xf0\x9f\x98\x80" /* U+1F600 */

/* A Java failure, each text as kept by the error object. */
static void printError(const kw_error* error) {
    /* The Java class and the message can be NULL, for instance when the failure arose in the
       library and not in Java. They are printed as "-" because %s must not be given NULL. */
    fprintf(stderr, "  %s (%s): %s\n", kw_error_class(error),
            kw_error_java_class(error) != NULL ? kw_error_java_class(error) : "-",
            kw_error_message(error) != NULL ? kw_error_message(error) : "-");
}

/* Returns a server that is not NULL, or ends the process: a case has nothing to test without its
   server. The caller closes the server it gets. */
static kw_server* openServer(const char* configuration, int monitored) {
    kw_error* error = NULL;
    kw_server* server = monitored ? kw_server_open_monitored(configuration, &error)
                                  : kw_server_open(configuration, &error);
    if (server == NULL) {
        printError(error);
        kw_error_free(error);
        fprintf(stderr, "cannot open a server of %s\n", configuration);
        exit(1);
    }
    return server;
}

/* `server`'s echo service answers `text`. */
static void echoes(kw_server* server, const char* text) {
    int count = 0;
    char** results = kw_invoke(server, "echo", NULL, 1, &text, &count, NULL);
    CHECK(results != NULL && count == 1 && same(results[0], text));
    kw_results_free(results, count);
}

/* Has to run before the first call that creates the VM, as configuration is refused once the VM
   exists; vmOptions checks that refusal. */
static void setClassPath(void) {
    CHECK(kw_vm_set_class_path(KW_TEST_CLASSPATH, NULL) == 0);
}

/* --- Text both ways --------------------------------------------------------------- */

static void textBothWays(void) {
    setClassPath();
    kw_server* server = openServer("kwtest-plain", 0);
    const char* args[] = {"a" FOUR_BYTE "b",
                          "Gr\xc3\xbc\xc3\x9f"
                          "e",
                          "\xc0\x80", "", NULL};
    int count = -1;
    /* Not touched by a call that succeeds. */
    kw_error* const untouched = (kw_error*)&count;
    kw_error* error = untouched;
    char** results = kw_invoke(server, "echo", NULL, 5, args, &count, &error);
    CHECK(results != NULL);
    CHECK(error == untouched);
    CHECK(count == 5);
    for (int i = 0; results != NULL && i < 5 && i < count; ++i) {
        CHECK_TEXT(results[i], args[i]);
    }
    kw_results_free(results, count);

    /* The client context, in and out. */
    results = kw_invoke(server, "context", "client-" FOUR_BYTE, 0, NULL, &count, NULL);
    CHECK(results != NULL && count == 1);
    if (results != NULL && count == 1) {
        CHECK_TEXT(results[0], "client-" FOUR_BYTE);
    }
    kw_results_free(results, count);

    /* The buffer form cuts between characters: a slot of 4 bytes holds "a"
     * alone, as the four-byte character would not fit with its terminator. */
    char buffer[2 * 4];
    int maxStrSize = 0;
    CHECK(kw_invoke_buffer(server, "echo", NULL, 2, args, 2, 4, buffer, &count, &maxStrSize,
                           NULL) == 0);
    CHECK(count == 2);
    CHECK(maxStrSize == 8); /* "Grüße" and its terminator */
    CHECK_TEXT(buffer, "a");
    CHECK_TEXT(buffer + 4, "Gr");
    const char* whole[] = {FOUR_BYTE};
    CHECK(kw_invoke_buffer(server, "echo", NULL, 1, whole, 1, 5, buffer, &count, &maxStrSize,
                           NULL) == 1);
    CHECK_TEXT(buffer, FOUR_BYTE);

    /* A service name beyond the basic plane reaches Java and comes back in
     * the message. */
    results = kw_invoke(server,
                        "\xc3\xa9"
                        "chec" FOUR_BYTE,
                        NULL, 0, NULL, &count, &error);
    CHECK(results == NULL && count == 0);
    CHECK(startsWith(kw_error_message(error),
                     "Exception while invoking the service \xc3\xa9"
                     "chec" FOUR_BYTE "."));
    kw_error_free(error);
    kw_server_close(server);
}

/* --- Java failures and the library's own --------------------------------------------- */

/* How the stack trace of a chain cut at the bound of a walk ends. */
#define SOURCES_CUT_LINE "\n... more sources not shown (a walk of sources stops at 10000)\n"

struct FailureCase {
    const char* configuration;
    const char* service;
    const char* clientContext;
    const char* args[2];
    const char* nativeClass;
    const char* javaClass;
    const char* message;
    /* A line of the stack trace; NULL for no stack trace at all. */
    const char* traceLine;
    int sourceCount;
    const char* sourceClass;
    const char* sourceMessage;
    int sourcesCut;
    /* Whether the failure names its server; its service's name; its client
     * context. */
    int hasServerId;
    const char* serviceName;
    const char* clientContextId;
};

static const struct FailureCase FAILURES[] = {
    {"kwtest-capi",
     "fail",
     NULL,
     {"illegalState", "boom"},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service fail.\nService fail failed: boom",
     "Source throwable: java.lang.IllegalStateException: boom",
     1,
     "java.lang.IllegalStateException",
     "boom",
     0,
     1,
     "fail",
     NULL},
    {"kwtest-capi",
     "fail",
     "client-7",
     {"serviceSession", "bad session"},
     "KwServiceSessionJavaException",
     "com.corvellan.server.base.KwServiceSessionException",
     "Exception while invoking the service fail.\nbad session",
     "com.corvellan.server.base.KwServiceSessionException: bad session",
     0,
     NULL,
     NULL,
     0,
     1,
     "fail",
     "client-7"},
    {"kwtest-capi",
     "fail",
     NULL,
     {"localServerRuntime", "gone"},
     "KwLocalServerJavaRuntimeException",
     "com.corvellan.server.local.KwLocalServerRuntimeException",
     "Exception while invoking the service fail.\ngone",
     "com.corvellan.server.local.KwLocalServerRuntimeException: gone",
     0,
     NULL,
     NULL,
     0,
     1,
     NULL,
     NULL},
    /* Texts that cannot be read are left out; the others are kept. */
    {"kwtest-capi",
     "unreadableSource",
     NULL,
     {NULL, NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service unreadableSource.\nunreadable source",
     NULL,
     1,
     "kwtest.capi.UnreadableMessage",
     NULL,
     0,
     1,
     "unreadableSource",
     NULL},
    /* A chain of sources that comes round is read once round. */
    {"kwtest-capi",
     "roundSource",
     NULL,
     {NULL, NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service roundSource.\ncomes round",
     "Source throwable: java.lang.RuntimeException: inner",
     1,
     "java.lang.RuntimeException",
     "inner",
     0,
     1,
     "roundSource",
     NULL},
    /* Without the Java message, the library's context alone. */
    {"kwtest-capi",
     "unreadableMessage",
     NULL,
     {NULL, NULL},
     "KwServiceJavaException",
     "kwtest.capi.UnreadableMessageService$Failure",
     "Exception while invoking the service unreadableMessage.",
     NULL,
     0,
     NULL,
     NULL,
     0,
     1,
     "unreadableMessage",
     NULL},
    /* A source whose getCause() throws: the sources up to it, and the cut. */
    {"kwtest-capi",
     "cutChain",
     NULL,
     {"failingCause", NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service cutChain.\ncut chain",
     NULL,
     1,
     "kwtest.errors.FailingCauseException",
     "no cause for you",
     1,
     1,
     "cutChain",
     NULL},
    /* The bound of a walk of sources, reached and passed, and a chain that
     * never ends: the Java stack trace ends with the same cut. */
    {"kwtest-capi",
     "cutChain",
     NULL,
     {"10000", NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service cutChain.\ncut chain",
     "Source throwable: java.lang.RuntimeException: c10000",
     10000,
     "java.lang.RuntimeException",
     "c1",
     0,
     1,
     "cutChain",
     NULL},
    {"kwtest-capi",
     "cutChain",
     NULL,
     {"10001", NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service cutChain.\ncut chain",
     SOURCES_CUT_LINE,
     10000,
     "java.lang.RuntimeException",
     "c1",
     1,
     1,
     "cutChain",
     NULL},
    {"kwtest-capi",
     "cutChain",
     NULL,
     {"100000", NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service cutChain.\ncut chain",
     SOURCES_CUT_LINE,
     10000,
     "java.lang.RuntimeException",
     "c1",
     1,
     1,
     "cutChain",
     NULL},
    {"kwtest-capi",
     "cutChain",
     NULL,
     {"endless", NULL},
     "KwServiceJavaException",
     "com.corvellan.server.base.KwServiceException",
     "Exception while invoking the service cutChain.\ncut chain",
     SOURCES_CUT_LINE,
     10000,
     "kwtest.errors.EndlessCauseException",
     "e1",
     1,
     1,
     "cutChain",
     NULL},
};

static void checkFailure(const struct FailureCase* expected, const kw_error* error) {
    CHECK_TEXT(kw_error_class(error), expected->nativeClass);
    CHECK_TEXT(kw_error_java_class(error), expected->javaClass);
    CHECK_TEXT(kw_error_message(error), expected->message);
    const char* trace = kw_error_stack_trace(error);
    if (expected->traceLine == NULL) {
        CHECK(trace == NULL);
    } else {
        CHECK(trace != NULL && strstr(trace, expected->traceLine) != NULL);
    }
    CHECK(kw_error_source_count(error) == expected->sourceCount);
    CHECK_TEXT(kw_error_source_class(error, 0), expected->sourceClass);
    CHECK_TEXT(kw_error_source_message(error, 0), expected->sourceMessage);
    CHECK(kw_error_source_class(error, expected->sourceCount) == NULL);
    CHECK(kw_error_source_message(error, -1) == NULL);
    CHECK(kw_error_sources_cut(error) == expected->sourcesCut);

    /* The server's identifier string is "CONFIGURATION@HOST/UNIQUE", the
     * service's that, "#" and the service name. */
    const char* serverId = kw_error_server_id(error);
    CHECK(expected->hasServerId ? startsWith(serverId, "kwtest-capi@") : serverId == NULL);
    CHECK_TEXT(kw_error_service_name(error), expected->serviceName);
    if (expected->serviceName != NULL && serverId != NULL) {
        char serviceId[256];
        snprintf(serviceId, sizeof serviceId, "%s#%s", serverId, expected->serviceName);
        CHECK_TEXT(kw_error_service_id(error), serviceId);
    } else {
        CHECK(kw_error_service_id(error) == NULL);
    }
    CHECK_TEXT(kw_error_client_context(error), expected->clientContextId);
}

static void javaFailures(void) {
    setClassPath();
    kw_server* server = openServer("kwtest-capi", 0);
    for (size_t i = 0; i < sizeof FAILURES / sizeof FAILURES[0]; ++i) {
        const struct FailureCase* failure = &FAILURES[i];
        const int argc = failure->args[0] != NULL ? 2 : 0;
        kw_error* error = NULL;
        int count = -1;
        char** results = kw_invoke(server, failure->service, failure->clientContext, argc,
                                   failure->args, &count, &error);
        CHECK(results == NULL);
        CHECK(count == 0);
        CHECK(error != NULL);
        checkFailure(failure, error);
        kw_error_free(error);
        /* The buffer form fails the same way. */
        char buffer[16];
        int maxStrSize = 0;
        error = NULL;
        CHECK(kw_invoke_buffer(server, failure->service, failure->clientContext, argc,
                               failure->args, 1, 16, buffer, &count, &maxStrSize, &error) == -1);
        CHECK_TEXT(kw_error_class(error), failure->nativeClass);
        kw_error_free(error);
    }

    /* A failure of the library itself has no Java class. */
    kw_error* error = NULL;
    CHECK(kw_server_open_class("default", "no/Such", NULL, &error) == NULL);
    CHECK_TEXT(kw_error_class(error), "KwServerJniSupportException");
    CHECK_TEXT(kw_error_java_class(error), NULL);
    CHECK_TEXT(kw_error_message(error), "Cannot find class no/Such");
    CHECK(kw_error_source_count(error) == 0);
    CHECK(kw_error_sources_cut(error) == 0);
    CHECK(kw_error_server_id(error) == NULL && kw_error_client_context(error) == NULL);
    kw_error_free(error);
    kw_server_close(server);
}

/* --- Refused arguments --------------------------------------------------------------- */

static kw_server* plainServer;

/* Brings kw_invoke to the 0 or -1 form the table expects. It gives -1 only if the results are NULL
   and the count was set to 0; a count left at -1 gives 0 and fails the check. */
static int invokeOn(kw_server* server, const char* service, int argc, const char* const* argv,
                    kw_error** error) {
    int count = -1;
    char** results = kw_invoke(server, service, NULL, argc, argv, &count, error);
    kw_results_free(results, count);
    return results == NULL && count == 0 ? -1 : 0;
}

static int nullServer(kw_error** error) {
    return invokeOn(NULL, "echo", 0, NULL, error);
}
static int nullService(kw_error** error) {
    return invokeOn(plainServer, NULL, 0, NULL, error);
}
/* argv is NULL as well, so the expected message also shows that argc is looked at first. */
static int negativeArgc(kw_error** error) {
    return invokeOn(plainServer, "echo", -1, NULL, error);
}
/* A NULL argv is refused only because argc promises a value; nullServer and nullService pass NULL
   with an argc of 0. */
static int nullArgv(kw_error** error) {
    return invokeOn(plainServer, "echo", 1, NULL, error);
}
static int nullCount(kw_error** error) {
    return kw_invoke(plainServer, "echo", NULL, 0, NULL, NULL, error) == NULL ? -1 : 0;
}
/* 0x80 is a continuation byte with no lead byte before it. The bad text has index 1, and the
   expected message says argument 2, as arguments are counted from 1. */
static int badUtf8(kw_error** error) {
    const char* args[] = {"ok", "a\x80"};
    return invokeOn(plainServer, "echo", 2, args, error);
}
/* The slot size is 0, which has no room even for a terminator. */
static int badSlotSize(kw_error** error) {
    char buffer[4];
    int count = -1;
    int maxStrSize = 0;
    return kw_invoke_buffer(plainServer, "echo", NULL, 0, NULL, 1, 0, buffer, &count, &maxStrSize,
                            error);
}
static int nullConfiguration(kw_error** error) {
    return kw_server_open(NULL, error) == NULL ? -1 : 0;
}
/* The VM already runs when this and the next two are called, yet the expected error is about the
   argument and not about the VM, so arguments are checked before the VM's state. */
static int negativeOptionCount(kw_error** error) {
    return kw_vm_set_options(-1, NULL, error);
}
static int nullOption(kw_error** error) {
    const char* options[] = {"-Xmx64m", NULL};
    return kw_vm_set_options(2, options, error);
}
/* 0xc3 opens a two-byte character that the end of the text cuts short. The message counts options
   from 1, as it does arguments. */
static int badOption(kw_error** error) {
    const char* options[] = {"-Dkw.bad=\xc3"};
    return kw_vm_set_options(1, options, error);
}
/* plainServer was opened without monitoring, so it has no service names to give. */
static int notMonitored(kw_error** error) {
    int count = -1;
    return kw_service_names(plainServer, &count, error) == NULL && count == 0 ? -1 : 0;
}
static int nullPropertyName(kw_error** error) {
    char* value = NULL;
    return kw_system_property(plainServer, NULL, &value, error);
}
/* Opening a server on this thread does not count as an enter, so there is nothing to leave. */
static int leaveWithoutEnter(kw_error** error) {
    return kw_thread_leave(error);
}

/* Pairs a call that must return -1 with the start of its message. Only the start is compared, so
   details may follow it. */
struct Refusal {
    int (*call)(kw_error** error);
    const char* message;
};

/* Refused before anything reaches Java; the message starts with the text. */
static const struct Refusal REFUSALS[] = {
    {nullServer, "kw_invoke: the server is NULL."},
    {nullService, "kw_invoke: the service name is NULL."},
    {negativeArgc, "kw_invoke: argc is negative."},
    {nullArgv, "kw_invoke: argv is NULL."},
    {nullCount, "kw_invoke: count is NULL."},
    {badUtf8, "Invalid UTF-8 in argument 2: "},
    {badSlotSize, "kw_invoke_buffer: str_size is below 1."},
    {nullConfiguration, "kw_server_open: the configuration is NULL."},
    {negativeOptionCount, "kw_vm_set_options: count is negative."},
    {nullOption, "kw_vm_set_options: an option is NULL."},
    {badOption, "Invalid UTF-8 in VM option 1: "},
    {notMonitored, "kw_service_names: the server is not monitored."},
    {nullPropertyName, "kw_system_property: the property name is NULL."},
    {leaveWithoutEnter, "kw_thread_leave: the thread has no enter to leave."},
};

static void refusedArguments(void) {
    setClassPath();
    plainServer = openServer("kwtest-plain", 0);
    for (size_t i = 0; i < sizeof REFUSALS / sizeof REFUSALS[0]; ++i) {
        kw_error* error = NULL;
        CHECK(REFUSALS[i].call(&error) == -1);
        CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
        CHECK_TEXT(kw_error_java_class(error), NULL);
        if (!startsWith(kw_error_message(error), REFUSALS[i].message)) {
            fprintf(stderr, "  refusal %d: \"%s\"\n", (int)i,
                    kw_error_message(error) != NULL ? kw_error_message(error) : "(null)");
            /* Negating a string literal gives 0, so this check fails each time it is reached, with
               the literal as its text. */
            CHECK(!"the refusal's message");
        }
        kw_error_free(error);
        /* Without an error object to fill, the same failure. */
        CHECK(REFUSALS[i].call(NULL) == -1);
    }
    /* Every release ignores NULL, and the accessors answer a NULL error. */
    kw_server_close(NULL);
    /* The count of 3 must not be used to walk an array that is not there. */
    kw_results_free(NULL, 3);
    kw_string_free(NULL);
    kw_error_free(NULL);
    CHECK(kw_error_class(NULL) == NULL && kw_error_source_count(NULL) == 0);
    kw_server_close(plainServer);
}

/* --- The classes of an error object ---------------------------------------------------- */

static kw_server* capiServer;

static int failWith(const char* kind, kw_error** error) {
    const char* args[] = {kind, "asked for"};
    return invokeOn(capiServer, "fail", 2, args, error);
}
static int serviceSessionFailure(kw_error** error) {
    return failWith("serviceSession", error);
}
static int localServerRuntimeFailure(kw_error** error) {
    return failWith("localServerRuntime", error);
}
static int plainServerFailure(kw_error** error) {
    return failWith("server", error);
}
static int libraryFailure(kw_error** error) {
    return kw_server_open_class("default", "no/Such", NULL, error) == NULL ? -1 : 0;
}
static int refusedArgument(kw_error** error) {
    return invokeOn(NULL, "echo", 0, NULL, error);
}

struct Classes {
    int (*fail)(kw_error** error);
    /* The classes the error object is of, then some it is not of. */
    const char* is[6];
    const char* isNot[5];
};

static const struct Classes CLASSES[] = {
    {serviceSessionFailure,
     {"KwServiceSessionJavaException", "KwServiceJavaException", "KwServerJavaException",
      "KwJavaException", "KwServerException"},
     {"KwServiceSessionJavaRuntimeException", "KwLocalServerJavaException",
      "KwServerJniSupportException", "std::exception", "KwService"}},
    {localServerRuntimeFailure,
     {"KwLocalServerJavaRuntimeException", "KwServerJavaRuntimeException", "KwJavaException",
      "KwServerException"},
     {"KwServerJavaException", "KwLocalServerJavaException", "KwServiceJavaRuntimeException"}},
    {plainServerFailure,
     {"KwServerJavaException", "KwJavaException", "KwServerException"},
     {"KwServiceJavaException", "KwServerJavaRuntimeException"}},
    {libraryFailure,
     {"KwServerJniSupportException", "KwServerException"},
     {"KwJavaException", "KwServerIllegalArgumentException", "kwserverexception", ""}},
    {refusedArgument,
     {"KwServerIllegalArgumentException", "KwServerJniSupportException", "KwServerException"},
     {"KwServerTimeoutException", "KwServerJniClassCastException", "KwJavaException"}},
};

static void errorClasses(void) {
    setClassPath();
    capiServer = openServer("kwtest-capi", 0);
    for (size_t i = 0; i < sizeof CLASSES / sizeof CLASSES[0]; ++i) {
        kw_error* error = NULL;
        CHECK(CLASSES[i].fail(&error) == -1);
        /* The native class comes first. */
        CHECK_TEXT(kw_error_class(error), CLASSES[i].is[0]);
        for (int c = 0; c < 6 && CLASSES[i].is[c] != NULL; ++c) {
            if (!kw_error_is(error, CLASSES[i].is[c])) {
                fprintf(stderr, "  %s is no %s\n", kw_error_class(error), CLASSES[i].is[c]);
                CHECK(!"kw_error_is");
            }
        }
        for (int c = 0; c < 5 && CLASSES[i].isNot[c] != NULL; ++c) {
            if (kw_error_is(error, CLASSES[i].isNot[c])) {
                fprintf(stderr, "  %s is a %s\n", kw_error_class(error), CLASSES[i].isNot[c]);
                CHECK(!"!kw_error_is");
            }
        }
        CHECK(kw_error_is(error, NULL) == 0);
        kw_error_free(error);
    }
    CHECK(kw_error_is(NULL, "KwServerException") == 0);
    kw_server_close(capiServer);
}

/* --- The VM's options ------------------------------------------------------------------ */

/* A refusal of a configuration call: its class and message. The error is
 * read here, after the call that set it. */
static void refusedAs(int status, kw_error** error, const char* nativeClass, const char* message) {
    CHECK(status == -1);
    CHECK_TEXT(kw_error_class(*error), nativeClass);
    CHECK_TEXT(kw_error_message(*error), message);
    kw_error_free(*error);
    *error = NULL;
}

static void vmOptions(void) {
    /* A class path and options combine; one given both ways is refused,
     * whichever call comes second. */
    const char* withClassPath[] = {"-Djava.class.path=/nonexistent.jar"};
    kw_error* error = NULL;
    CHECK(kw_vm_set_options(1, withClassPath, NULL) == 0);
    refusedAs(kw_vm_set_class_path(KW_TEST_CLASSPATH, &error), &error,
              "KwServerIllegalArgumentException",
              "kw_vm_set_class_path: the VM options set a class path already "
              "(-Djava.class.path=); give it one way.");
    const char* options[] = {"-Dkw.capi.option=\xc3\xa9t\xc3\xa9"};
    CHECK(kw_vm_set_options(1, options, NULL) == 0);
    setClassPath();
    refusedAs(kw_vm_set_options(1, withClassPath, &error), &error,
              "KwServerIllegalArgumentException",
              "kw_vm_set_options: kw_vm_set_class_path set the class path already; give it one "
              "way.");
    kw_server* server = openServer("kwtest-plain", 0);
    char* value = NULL;
    CHECK(kw_system_property(server, "kw.capi.option", &value, NULL) == 0);
    CHECK_TEXT(value, "\xc3\xa9t\xc3\xa9");
    kw_string_free(value);
    CHECK(kw_system_property(server, "java.class.path", &value, NULL) == 0);
    CHECK_TEXT(value, KW_TEST_CLASSPATH);
    kw_string_free(value);
    value = (char*)options;
    CHECK(kw_system_property(server, "kw.capi.unset", &value, NULL) == 0);
    CHECK(value == NULL);
    char* list = kw_system_properties(server, NULL);
    CHECK(list != NULL && strstr(list, "kw.capi.option=\xc3\xa9t\xc3\xa9\n") != NULL);
    kw_string_free(list);
    /* Too late once the VM exists, and nothing is changed. */
    refusedAs(kw_vm_set_options(1, options, &error), &error, "KwServerJniSupportException",
              "Default VM has already been initialized.");
    refusedAs(kw_vm_set_class_path(NULL, &error), &error, "KwServerJniSupportException",
              "Default VM has already been initialized.");
    kw_server_close(server);
}

/* With no class path set, the VM gets the bundled jar found beside the
 * library, and the bundled configurations open. */
static void defaultClassPath(void) {
    kw_server* server = openServer("default", 0);
    char* value = NULL;
    CHECK(kw_system_property(server, "java.class.path", &value, NULL) == 0);
    CHECK_TEXT(value, KW_BUNDLED_JAR);
    kw_string_free(value);
    kw_server_close(server);
}

/* --- Signals --------------------------------------------------------------------------- */

static const int HOST_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
enum { HOST_SIGNAL_COUNT = sizeof HOST_SIGNALS / sizeof HOST_SIGNALS[0] };

static void handlersOf(struct sigaction* handlers) {
    for (int i = 0; i < HOST_SIGNAL_COUNT; ++i) {
        CHECK(sigaction(HOST_SIGNALS[i], NULL, &handlers[i]) == 0);
    }
}

/* How many of the host's signals the VM took over. */
static int signalsTakenByVm(const char* option) {
    if (option != NULL) {
        CHECK(kw_vm_set_options(1, &option, NULL) == 0);
    }
    setClassPath();
    struct sigaction before[HOST_SIGNAL_COUNT];
    struct sigaction after[HOST_SIGNAL_COUNT];
    handlersOf(before);
    kw_server* server = openServer("kwtest-plain", 0);
    echoes(server, "signals");
    handlersOf(after);
    kw_server_close(server);
    int taken = 0;
    for (int i = 0; i < HOST_SIGNAL_COUNT; ++i) {
        taken += before[i].sa_handler != after[i].sa_handler;
    }
    return taken;
}

/* The VM leaves SIGINT, SIGTERM, SIGHUP and SIGQUIT to the host... */
static void hostKeepsSignals(void) {
    CHECK(signalsTakenByVm(NULL) == 0);
}

/* ...unless the host asks for the VM's own handling. */
static void vmTakesSignalsOnRequest(void) {
    CHECK(signalsTakenByVm("-XX:-ReduceSignalUsage") > 0);
}

/* --- 8 threads ------------------------------------------------------------------------ */

enum { THREADS = 8, CALLS = 200 };

static kw_server* sharedServer;
/* Holds the workers back until all of them have started, so that their calls overlap. */
static pthread_barrier_t startTogether;

/* Even threads enter once around their calls, odd ones let each call attach. */
static void* worker(void* argument) {
    /* The index travels inside the pointer value itself, so no memory has to outlive the loop that
       creates the threads. */
    const int index = (int)(size_t)argument;
    const int entered = index % 2 == 0;
    if (entered) {
        CHECK(kw_thread_enter(NULL) == 0);
    }
    /* Entering comes before the wait, so the threads that enter are attached by the time the calls
       start. */
    pthread_barrier_wait(&startTogether);
    for (int call = 0; call < CALLS; ++call) {
        /* The longest text, such as "t7-199 " with the character, takes 7 + 4 bytes and a
           terminator, 12 of the 32. */
        char text[32];
        snprintf(text, sizeof text, "t%d-%d " FOUR_BYTE, index, call);
        const char* args[] = {text, "x"};
        int count = 0;
        char** results = kw_invoke(sharedServer, "echo", NULL, 2, args, &count, NULL);
        /* Thread and call number make each text unique, so a result that belongs to another
           thread's call would be noticed. */
        CHECK(results != NULL && count == 2 && same(results[0], text));
        kw_results_free(results, count);
        /* True for calls 0, 50, 100 and 150, so each thread mixes four failures with its successes
           and checks that the error carries its own text. */
        if (call % 50 == 0) {
            const char* failArgs[] = {"illegalState", text};
            kw_error* error = NULL;
            CHECK(kw_invoke(sharedServer, "fail", NULL, 2, failArgs, &count, &error) == NULL);
            CHECK_TEXT(kw_error_source_message(error, 0), text);
            kw_error_free(error);
        }
    }
    /* The leave must come from the thread that entered, once per enter. */
    if (entered) {
        CHECK(kw_thread_leave(NULL) == 0);
    }
    return NULL;
}

static void eightThreads(void) {
    setClassPath();
    sharedServer = openServer("kwtest-capi", 0);
    /* The count must equal the number of threads that wait; with fewer waiting, all of them would
       block for good. */
    pthread_barrier_init(&startTogether, NULL, THREADS);
    pthread_t threads[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        CHECK(pthread_create(&threads[i], NULL, worker, (void*)(size_t)i) == 0);
    }
    for (int i = 0; i < THREADS; ++i) {
        pthread_join(threads[i], NULL);
    }
    pthread_barrier_destroy(&startTogether);
    /* Only after the joins, as the workers use the server until they end. */
    kw_server_close(sharedServer);
}

/* --- The monitored server's queue and waits ---------------------------------------------- */

static void monitoredQueue(void) {
    setClassPath();
    kw_server* server = openServer("slow-start", 1);
    kw_error* error = NULL;
    /* The service has to be initialized before its state is read, otherwise READY could not be
       expected. */
    CHECK(kw_service_wait_initialization(server, "slow", &error) == 0);
    char* state = NULL;
    CHECK(kw_service_state(server, "slow", &state, NULL) == 0);
    CHECK_TEXT(state, "READY");
    kw_string_free(state);
    /* Again a value that is not NULL, to show that the call itself writes NULL for a service that
       does not exist. */
    state = (char*)server;
    CHECK(kw_service_state(server, "nosuch", &state, NULL) == 0);
    CHECK(state == NULL);

    int count = 0;
    char** names = kw_service_names(server, &count, NULL);
    CHECK(names != NULL && count == 3);
    int sawSlow = 0;
    /* Looks through all names, so the check does not depend on their order. */
    for (int i = 0; i < count; ++i) {
        sawSlow |= same(names[i], "slow");
    }
    CHECK(sawSlow);
    kw_results_free(names, count);

    kw_error* queued = (kw_error*)server;
    /* 0 means the queue is empty and sets the pointer to NULL; 1 means an exception was taken out
       and now belongs to the caller. */
    CHECK(kw_server_next_exception(server, &queued, NULL) == 0);
    CHECK(queued == NULL);
    /* A failed invocation is thrown and queued as well. */
    const char* args[] = {"service", "queued failure"};
    CHECK(kw_invoke(server, "fail", NULL, 2, args, &count, NULL) == NULL);
    CHECK(kw_server_next_exception(server, &queued, NULL) == 1);
    CHECK_TEXT(kw_error_class(queued), "KwServiceJavaException");
    CHECK_TEXT(kw_error_java_class(queued), "com.corvellan.server.base.KwServiceException");
    /* The queued exception has the service's own message, without the "Exception while invoking"
       line that a failed kw_invoke puts in front. */
    CHECK_TEXT(kw_error_message(queued), "queued failure");
    kw_error_free(queued);
    /* Empty again, so the failure was queued once and taking it removed it. */
    CHECK(kw_server_next_exception(server, &queued, NULL) == 0);

    CHECK(kw_service_reset_and_wait_for(server, "slow", 60000, NULL) == 0);
    CHECK(kw_service_wait_initialization_for(server, "slow", 60000, NULL) == 0);
    CHECK(kw_service_reset_and_wait(server, "slow", NULL) == 0);
    CHECK(kw_service_reset(server, "echo", NULL) == 0);
    /* A Java failure of a monitoring call. */
    CHECK(kw_service_wait_initialization(server, "nosuch", &error) == -1);
    CHECK(startsWith(kw_error_message(error),
                     "Exception while waiting for initialization of service nosuch."));
    CHECK(kw_error_java_class(error) != NULL);
    kw_error_free(error);
    kw_server_close(server);
}

/* --- An error object after its server and VM are gone, on another thread -------------- */

static void* readError(void* argument) {
    /* Takes over the error: this thread frees it, and errorAfterClose must not use it after
       starting the thread. */
    const kw_error* error = argument;
    CHECK_TEXT(kw_error_class(error), "KwServiceJavaException");
    CHECK_TEXT(kw_error_java_class(error), "com.corvellan.server.base.KwServiceException");
    CHECK_TEXT(kw_error_message(error),
               "Exception while invoking the service fail.\nService fail failed: late " FOUR_BYTE);
    /* The comparison stops before the four-byte character; the message and the source text above
       and below cover that character in full. */
    CHECK(startsWith(kw_error_stack_trace(error),
                     "com.corvellan.server.base.KwServiceException: Service fail failed: late"));
    CHECK(kw_error_source_count(error) == 1);
    CHECK_TEXT(kw_error_source_class(error, 0), "java.lang.IllegalStateException");
    CHECK_TEXT(kw_error_source_message(error, 0), "late " FOUR_BYTE);
    kw_error_free((kw_error*)error);
    return NULL;
}

static void errorAfterClose(void) {
    setClassPath();
    kw_server* server = openServer("default", 0);
    const char* args[] = {"illegalState", "late " FOUR_BYTE};
    int count = 0;
    kw_error* error = NULL;
    CHECK(kw_invoke(server, "fail", NULL, 2, args, &count, &error) == NULL);
    /* The last server: the VM goes with it. */
    kw_server_close(server);
    pthread_t reader;
    CHECK(pthread_create(&reader, NULL, readError, error) == 0);
    /* Waits for the reader, so that its checks are counted before main looks at the failures. */
    pthread_join(reader, NULL);
}

/* --- Failed opens ---------------------------------------------------------------- */

struct FailedOpen {
    const char* configuration;
    const char* serverClass;
    const char* factory;
    const char* nativeClass;
};

/* Each at the first open of the process, no server keeping the VM. */
static const struct FailedOpen FAILED_OPENS[] = {
    {NULL, NULL, NULL, "KwServerIllegalArgumentException"},
    {"kw\xc0test", NULL, NULL, "KwServerIllegalArgumentException"},
    {"nosuch", NULL, NULL, "KwServerJavaException"},
    {"kwtest-plain", "no/such/Server", "create", "KwServerJniSupportException"},
    {"kwtest-plain", "kwtest/servers/CountingServer", "createNull", "KwServerJniSupportException"},
};

static void* openOnAnotherThread(void* unused) {
    (void)unused;
    kw_server* server = openServer("kwtest-plain", 0);
    echoes(server, "other thread");
    kw_server_close(server);
    return NULL;
}

/* Opens that fail leave the process able to open a server: here, and, while
 * that one is open, on another thread. */
static void failedOpens(void) {
    setClassPath();
    for (size_t i = 0; i < sizeof FAILED_OPENS / sizeof FAILED_OPENS[0]; ++i) {
        const struct FailedOpen* open = &FAILED_OPENS[i];
        kw_error* error = NULL;
        CHECK(kw_server_open_class(open->configuration, open->serverClass, open->factory, &error) ==
              NULL);
        CHECK_TEXT(kw_error_class(error), open->nativeClass);
        kw_error_free(error);
    }
    kw_server* server = openServer("kwtest-plain", 0);
    echoes(server, "again");
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, openOnAnotherThread, NULL) == 0);
    pthread_join(thread, NULL);
    kw_server_close(server);
    /* With no server left, opened and closed again, here and on another
     * thread: the VM outlives its last server. */
    for (int round = 0; round < 2; ++round) {
        server = openServer("kwtest-plain", 0);
        echoes(server, "once more");
        kw_server_close(server);
        CHECK(pthread_create(&thread, NULL, openOnAnotherThread, NULL) == 0);
        pthread_join(thread, NULL);
    }
}

/* --- A VM that cannot be created ------------------------------------------------ */

/* The failure names the VM's own reason: the result of JNI_CreateJavaVM. */
static void vmCreationFails(void) {
    const char* options[] = {"-XX:+KwNoSuchOption"};
    CHECK(kw_vm_set_options(1, options, NULL) == 0);
    kw_error* error = NULL;
    CHECK(kw_server_open("default", &error) == NULL);
    CHECK_TEXT(kw_error_class(error), "KwServerJniSupportException");
    const char* message = kw_error_message(error);
    CHECK(startsWith(message, "Can't create Java VM. JNI_CreateJavaVM returned -"));
    CHECK(message != NULL && strstr(message, ", JNI_") != NULL);
    kw_error_free(error);
}

/* --- Thread enters ------------------------------------------------------------------ */

static JNIEnv* currentEnv(void) {
    JavaVM* vm = NULL;
    jsize made = 0;
    JNIEnv* env = NULL;
    if (JNI_GetCreatedJavaVMs(&vm, 1, &made) != JNI_OK || made != 1 ||
        (*vm)->GetEnv(vm, (void**)&env, JNI_VERSION_1_2) != JNI_OK) {
        return NULL;
    }
    return env;
}

static pthread_mutex_t stepLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t stepDone = PTHREAD_COND_INITIALIZER;
/* Only rises: 1 once the worker has stored its thread object, 2 once the worker may end. */
static int step = 0;
/* The worker's java.lang.Thread, a global reference. */
static jobject workerThread;

static void setStep(int next) {
    pthread_mutex_lock(&stepLock);
    step = next;
    pthread_cond_broadcast(&stepDone);
    pthread_mutex_unlock(&stepLock);
}

/* Returns at once if the step is already reached, so it does not matter which thread comes first.
   The loop is needed because a condition wait may wake without a signal. */
static void awaitStep(int awaited) {
    pthread_mutex_lock(&stepLock);
    while (step < awaited) {
        pthread_cond_wait(&stepDone, &stepLock);
    }
    pthread_mutex_unlock(&stepLock);
}

/* Keeps the calling thread's java.lang.Thread in workerThread. */
static void keepCurrentThread(JNIEnv* env) {
    jclass threadClass = (*env)->FindClass(env, "java/lang/Thread");
    jmethodID currentThread =
        (*env)->GetStaticMethodID(env, threadClass, "currentThread", "()Ljava/lang/Thread;");
    jobject thread = (*env)->CallStaticObjectMethod(env, threadClass, currentThread);
    CHECK(!(*env)->ExceptionCheck(env));
    workerThread = (*env)->NewGlobalRef(env, thread);
    (*env)->DeleteLocalRef(env, thread);
    (*env)->DeleteLocalRef(env, threadClass);
}

/* Enters twice, leaves once, and ends. */
static void* enteringWorker(void* unused) {
    (void)unused;
    CHECK(kw_thread_enter(NULL) == 0);
    CHECK(kw_thread_enter(NULL) == 0);
    CHECK(kw_thread_leave(NULL) == 0);
    JNIEnv* env = currentEnv();
    CHECK(env != NULL);
    if (env != NULL) {
        keepCurrentThread(env);
    }
    setStep(1);
    awaitStep(2);
    return NULL;
}

/* env must belong to the calling thread, while the thread asked about may be another one, given by
   a global reference. */
static int isAlive(JNIEnv* env, jobject thread) {
    jclass threadClass = (*env)->FindClass(env, "java/lang/Thread");
    jmethodID isAliveMethod = (*env)->GetMethodID(env, threadClass, "isAlive", "()Z");
    const jboolean alive = (*env)->CallBooleanMethod(env, thread, isAliveMethod);
    CHECK(!(*env)->ExceptionCheck(env));
    (*env)->DeleteLocalRef(env, threadClass);
    return alive == JNI_TRUE;
}

static void threadEnters(void) {
    setClassPath();
    /* The first enter makes the VM; this thread is then the VM's own. */
    CHECK(kw_thread_enter(NULL) == 0);
    CHECK(kw_thread_enter(NULL) == 0);
    /* Undoes only the inner enter; the outer one keeps this thread attached, which the environment
       fetched next shows. */
    CHECK(kw_thread_leave(NULL) == 0);
    JNIEnv* env = currentEnv();
    CHECK(env != NULL);
    kw_server* server = openServer("default", 0);

    /* A thread that ends with an enter left is detached as it ends. */
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, enteringWorker, NULL) == 0);
    awaitStep(1);
    CHECK(workerThread != NULL);
    if (env != NULL && workerThread != NULL) {
        CHECK(isAlive(env, workerThread));
    }
    setStep(2);
    /* The join comes before the second look at the thread, so the detaching done as it ends is
       complete by then. */
    pthread_join(thread, NULL);
    if (env != NULL && workerThread != NULL) {
        CHECK(!isAlive(env, workerThread));
        (*env)->DeleteGlobalRef(env, workerThread);
    }

    /* Closed while the outer enter is still open, so the leave that follows must work without any
       server. */
    kw_server_close(server);
    CHECK(kw_thread_leave(NULL) == 0);
    /* Every enter is left. */
    kw_error* error = NULL;
    /* Two enters and two leaves have been made on this thread; the worker's open enter does not
       count here, so a third leave is refused. */
    CHECK(kw_thread_leave(&error) == -1);
    CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
    kw_error_free(error);
}

/* --- Threads that stay attached, threads left behind ------------------------------------ */

/* The one answer of `service` without arguments, or NULL. */
static char* answerOf(kw_server* server, const char* service) {
    int count = 0;
    char** results = kw_invoke(server, service, NULL, 0, NULL, &count, NULL);
    char* answer = NULL;
    if (results != NULL && count == 1 && results[0] != NULL) {
        answer = malloc(strlen(results[0]) + 1);
        if (answer != NULL) {
            strcpy(answer, results[0]);
        }
    }
    kw_results_free(results, count);
    return answer;
}

/* Calls without an enter; `expectStays`: attached for good, as a daemon, from
 * the first call, else attached for each call alone. */
static void* callingWorker(void* expectStays) {
    CHECK(currentEnv() == NULL);
    char* answer = answerOf(sharedServer, "threadInfo");
    CHECK_TEXT(answer, expectStays != NULL ? "daemon" : "not a daemon");
    free(answer);
    echoes(sharedServer, "second");
    JNIEnv* env = currentEnv();
    CHECK((env != NULL) == (expectStays != NULL));
    if (env != NULL) {
        keepCurrentThread(env);
    }
    return NULL;
}

static void threadsStayAttached(void) {
    setClassPath();
    sharedServer = openServer("kwtest-lifetime", 0);
    JNIEnv* env = currentEnv();
    CHECK(env != NULL);

    /* A thread that calls stays attached until it ends, then is detached. */
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, callingWorker, (void*)1) == 0);
    pthread_join(thread, NULL);
    CHECK(workerThread != NULL);
    if (env != NULL && workerThread != NULL) {
        CHECK(!isAlive(env, workerThread));
        (*env)->DeleteGlobalRef(env, workerThread);
        workerThread = NULL;
    }

    /* Asked to, a new thread attaches for each call alone. */
    CHECK(kw_thread_attach_per_call(1, NULL) == 0);
    CHECK(pthread_create(&thread, NULL, callingWorker, NULL) == 0);
    pthread_join(thread, NULL);
    CHECK(workerThread == NULL);
    kw_server_close(sharedServer);
}

/* A service starts a thread that is not a daemon and never ends: neither the
 * close nor the process's exit waits for it, and the VM outlives the close. */
static void threadLeftBehind(void) {
    setClassPath();
    kw_server* server = openServer("kwtest-lifetime", 0);
    char* answer = answerOf(server, "keeper");
    CHECK_TEXT(answer, "started");
    free(answer);
    kw_server_close(server);
    server = openServer("kwtest-lifetime", 0);
    echoes(server, "after");
    kw_server_close(server);
}

/* --- Timed calls ------------------------------------------------------------------------ */

static long long millisSince(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000LL + (now.tv_nsec - start->tv_nsec) / 1000000;
}

/* The one answer of an untimed stallControl command, as a number. */
static int stallControl(kw_server* server, const char* command, const char* millis) {
    const char* args[] = {command, millis};
    int count = 0;
    char** results =
        kw_invoke(server, "stallControl", NULL, millis != NULL ? 2 : 1, args, &count, NULL);
    const int running = results != NULL && count == 1 ? atoi(results[0]) : -1;
    kw_results_free(results, count);
    return running;
}

/* Ends every stalled call and waits until no late call is left. */
static void releaseStalls(kw_server* server) {
    CHECK(stallControl(server, "release", NULL) >= 0);
    CHECK(stallControl(server, "awaitIdle", "20000") == 0);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (kw_server_late_calls(server, NULL) > 0 && millisSince(&start) < 20000) {
        sched_yield();
    }
    CHECK(kw_server_late_calls(server, NULL) == 0);
}

/* A timed call of `mode` that must time out within its limit plus 50 ms. */
static void timesOut(kw_server* server, const char* mode, const char* context) {
    const char* args[] = {mode};
    int count = -1;
    kw_error* error = NULL;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    CHECK(kw_invoke_for(server, "stall", context, 1, args, 100, &count, &error) == NULL);
    const long long elapsed = millisSince(&start);
    /* Bounded generously: the suite runs many processes at once, and how
     * close to its limit a call returns is measured by the C++ tests. */
    CHECK(elapsed >= 100 && elapsed <= 1100);
    CHECK(count == 0);
    CHECK_TEXT(kw_error_class(error), "KwServerTimeoutException");
    CHECK_TEXT(kw_error_message(error),
               context != NULL
                   ? "Timed out after 100 ms invoking the service stall for the client context c-1."
                   : "Timed out after 100 ms invoking the service stall.");
    kw_error_free(error);
}

/* Each way of stalling, on plain and monitored servers of the bundled class
 * and of a class of the host's own; in-time calls, the buffer form, resets,
 * the cap and the refusals. */
static void timedCalls(void) {
    setClassPath();
    kw_error* error = NULL;
    kw_server* servers[] = {
        openServer("kwtest-timed", 0),
        openServer("kwtest-timed", 1),
        kw_server_open_class("kwtest-timed", "kwtest/timed/OwnServer", "create", NULL),
        kw_server_open_monitored_class("kwtest-timed", "kwtest/timed/OwnMonitoredServer",
                                       "createMonitored", NULL),
    };
    const char* modes[] = {"sleep", "monitor", "pipe", "spin"};
    for (size_t s = 0; s < sizeof servers / sizeof servers[0]; ++s) {
        kw_server* server = servers[s];
        CHECK(server != NULL);
        if (server == NULL) {
            continue;
        }
        for (size_t m = 0; m < sizeof modes / sizeof modes[0]; ++m) {
            timesOut(server, modes[m], m % 2 == 0 ? NULL : "c-1");
        }
        CHECK(kw_server_late_calls(server, NULL) >= 1); /* the spinning one at least */
        releaseStalls(server);

        const char* args[] = {"abcdef", FOUR_BYTE};
        int count = -1;
        char** results = kw_invoke_for(server, "stall", "c-1", 2, args, 20000, &count, NULL);
        CHECK(results != NULL && count == 2 && same(results[0], "abcdef") &&
              same(results[1], FOUR_BYTE));
        kw_results_free(results, count);
        char buffer[2][4];
        int maxStrSize = -1;
        CHECK(kw_invoke_buffer_for(server, "stall", NULL, 2, args, 2, 4, &buffer[0][0], &count,
                                   &maxStrSize, 20000, NULL) == 0);
        CHECK(count == 2 && maxStrSize == 7 && same(buffer[0], "abc") && same(buffer[1], ""));
        CHECK(kw_service_reset_for(server, "stall", 20000, NULL) == 0);
        CHECK(kw_service_reset_for(server, "stallReset", 100, &error) == -1);
        CHECK_TEXT(kw_error_class(error), "KwServerTimeoutException");
        CHECK_TEXT(kw_error_message(error),
                   "Timed out after 100 ms resetting the service stallReset.");
        kw_error_free(error);
        error = NULL;
    }

    /* The cap: past it a timed call fails at once, without starting. */
    kw_server* server = servers[0];
    CHECK(kw_server_set_late_call_limit(server, 0, &error) == -1);
    CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
    CHECK_TEXT(kw_error_message(error), "kw_server_set_late_call_limit: the limit is below 1.");
    kw_error_free(error);
    error = NULL;
    CHECK(kw_server_set_late_call_limit(server, 1, NULL) == 0);
    timesOut(server, "spin", NULL);
    CHECK(kw_server_late_calls(server, NULL) == 1);
    const char* spin[] = {"spin"};
    int count = -1;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    CHECK(kw_invoke_for(server, "stall", NULL, 1, spin, 5000, &count, &error) == NULL);
    CHECK(millisSince(&start) < 1000);
    CHECK_TEXT(kw_error_class(error), "KwServerTimeoutException");
    CHECK_TEXT(kw_error_message(error),
               "The call invoking the service stall (time limit 5000 ms) never started: the late "
               "calls of its server are at their limit of 1.");
    kw_error_free(error);
    error = NULL;
    releaseStalls(server);

    /* A limit below 1 ms is refused, and so is what the untimed forms refuse. */
    char slot[4];
    int maxStrSize = 0;
    CHECK(kw_invoke_for(server, "stall", NULL, 1, spin, 0, &count, &error) == NULL);
    CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
    CHECK_TEXT(kw_error_message(error), "kw_invoke_for: the time limit is below 1 ms.");
    kw_error_free(error);
    error = NULL;
    CHECK(kw_invoke_buffer_for(server, "stall", NULL, 1, spin, 1, 4, slot, &count, &maxStrSize, -5,
                               &error) == -1);
    CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
    kw_error_free(error);
    error = NULL;
    CHECK(kw_service_reset_for(server, "stall", 0, &error) == -1);
    CHECK_TEXT(kw_error_message(error), "kw_service_reset_for: the time limit is below 1 ms.");
    kw_error_free(error);
    error = NULL;
    CHECK(kw_invoke_for(NULL, "stall", NULL, 1, spin, 100, &count, &error) == NULL);
    CHECK_TEXT(kw_error_message(error), "kw_invoke_for: the server is NULL.");
    kw_error_free(error);
    error = NULL;
    CHECK(kw_invoke_for(server, "stall", NULL, -1, spin, 100, &count, &error) == NULL);
    CHECK_TEXT(kw_error_message(error), "kw_invoke_for: argc is negative.");
    kw_error_free(error);
    error = NULL;
    CHECK(kw_server_late_calls(NULL, &error) == -1);
    CHECK_TEXT(kw_error_message(error), "kw_server_late_calls: the server is NULL.");
    kw_error_free(error);
    CHECK(stallControl(server, "running", NULL) == 0);
    for (size_t s = 0; s < sizeof servers / sizeof servers[0]; ++s) {
        kw_server_close(servers[s]);
    }
}

/* Closing with a late call still spinning returns at once; the process then
 * ends with the call still running. */
static void closeWithLateCall(void) {
    setClassPath();
    kw_server* server = openServer("kwtest-timed", 1);
    timesOut(server, "spin", NULL);
    CHECK(kw_server_late_calls(server, NULL) == 1);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    kw_server_close(server);
    CHECK(millisSince(&start) < 1000);
}

/* --- Deployments ----------------------------------------------------------------------- */

/* The first answer of `service`, in `out`, or "<failed: class>". */
static void firstAnswer(kw_server* server, const char* service, char* out, size_t size) {
    int count = 0;
    kw_error* error = NULL;
    char** results = kw_invoke(server, service, NULL, 0, NULL, &count, &error);
    if (results == NULL) {
        snprintf(out, size, "<failed: %s>", kw_error_class(error));
        kw_error_free(error);
        return;
    }
    snprintf(out, size, "%s", count >= 1 && results[0] != NULL ? results[0] : "<none>");
    kw_results_free(results, count);
}

static void deployments(void) {
    setClassPath();
    const char* v1[] = {KW_TEST_DEPLOY_V1_JAR};
    const char* v2[] = {KW_TEST_DEPLOY_V2_JAR};
    char answer[256];
    for (int monitored = 0; monitored <= 1; ++monitored) {
        kw_error* error = NULL;
        kw_server* server =
            monitored ? kw_server_open_monitored_deployment("kwtest-deploy", 1, v1, &error)
                      : kw_server_open_deployment("kwtest-deploy", 1, v1, &error);
        CHECK(server != NULL);
        if (server == NULL) {
            printError(error);
            kw_error_free(error);
            return;
        }
        firstAnswer(server, "version", answer, sizeof answer);
        CHECK_TEXT(answer, "1");
        CHECK(kw_server_redeploy(server, 1, v2, NULL) == 0);
        firstAnswer(server, "version", answer, sizeof answer);
        CHECK_TEXT(answer, "2");
        CHECK(kw_server_old_versions(server, NULL) >= 0);
        /* A failed redeploy changes nothing, and says why. */
        const char* other[] = {KW_TEST_DEPLOY_OTHER_CONFIGURATION_JAR};
        CHECK(kw_server_redeploy(server, 1, other, &error) == -1);
        CHECK_TEXT(kw_error_class(error), "KwServerJavaException");
        CHECK(kw_error_is(error, "KwServerException") == 1);
        kw_error_free(error);
        firstAnswer(server, "version", answer, sizeof answer);
        CHECK_TEXT(answer, "2");
        char* holders = (char*)v1;
        CHECK(kw_server_old_version_holders(server, &holders, NULL) == 0);
        kw_string_free(holders);
        kw_server_close(server);
    }

    /* Refusals name the C function and the argument. */
    struct {
        int count;
        const char* const* paths;
        const char* message;
    } const refusals[] = {
        {0, v1, "kw_server_open_deployment: needs at least one path."},
        {1, NULL, "kw_server_open_deployment: the paths are NULL."},
        {1, (const char* const[]){NULL}, "kw_server_open_deployment: path 1 is NULL."},
        {1, (const char* const[]){"/nonexistent/x.jar"},
         "kw_server_open_deployment: the path /nonexistent/x.jar does not exist."},
        {1, (const char* const[]){"a\xc0"},
         "Invalid UTF-8 in path 1: a truncated sequence at byte 1."},
    };
    for (size_t i = 0; i < sizeof refusals / sizeof refusals[0]; ++i) {
        kw_error* error = NULL;
        CHECK(kw_server_open_deployment("kwtest-deploy", refusals[i].count, refusals[i].paths,
                                        &error) == NULL);
        CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
        CHECK_TEXT(kw_error_message(error), refusals[i].message);
        kw_error_free(error);
    }
    /* A server from the class path is not deployed. */
    kw_server* plain = openServer("kwtest-plain", 0);
    kw_error* error = NULL;
    CHECK(kw_server_redeploy(plain, 1, v2, &error) == -1);
    CHECK_TEXT(kw_error_message(error),
               "kw_server_redeploy: the server was not deployed from paths.");
    kw_error_free(error);
    CHECK(kw_server_old_versions(plain, NULL) == 0);
    kw_server_close(plain);
}

/* --- Calls on a stack that is not the thread's own ------------------------------------ */

/* Some FFIs run a native call on a stack block of their own, which the VM
 * takes for an overflowed stack; the C interface must answer such a call as
 * it answers one on the thread's own stack. */
enum { FOREIGN_STACK_SIZE = 1 << 20 };

static kw_server* stallServer;
/* The main thread's foreign stack. */
static char* mainStack;

/* Runs `body` on the calling thread, on `stack`: FOREIGN_STACK_SIZE bytes of
 * heap memory. */
static void onForeignStack(void (*body)(void), char* stack) {
    ucontext_t own;
    ucontext_t foreign;
    CHECK(stack != NULL && getcontext(&foreign) == 0);
    if (stack == NULL) {
        return;
    }
    foreign.uc_stack.ss_sp = stack;
    foreign.uc_stack.ss_size = FOREIGN_STACK_SIZE;
    foreign.uc_link = &own;
    makecontext(&foreign, body, 0);
    CHECK(swapcontext(&own, &foreign) == 0);
}

/* A call that stalls in Java until the main thread releases it. */
static void stalledCall(void) {
    const char* args[] = {"monitor"};
    int count = 0;
    char** results = kw_invoke(stallServer, "stall", NULL, 1, args, &count, NULL);
    CHECK(results != NULL && count == 1 && same(results[0], "released"));
    kw_results_free(results, count);
}

static void* stalledCallOnForeignStack(void* unused) {
    (void)unused;
    char* stack = malloc(FOREIGN_STACK_SIZE);
    onForeignStack(stalledCall, stack);
    free(stack);
    return NULL;
}

static void callsOnForeignStack(void) {
    const char here = 0;
    CHECK((uintptr_t)&here - (uintptr_t)mainStack < FOREIGN_STACK_SIZE);
    setClassPath();
    kw_server* server = openServer("kwtest-capi", 0);
    const char* args[] = {"a" FOUR_BYTE "b", "\xc0\x80", "", NULL};
    int count = -1;
    kw_error* error = NULL;
    char** results = kw_invoke(server, "echo", "client-" FOUR_BYTE, 4, args, &count, &error);
    CHECK(results != NULL && error == NULL && count == 4);
    for (int i = 0; results != NULL && i < 4 && i < count; ++i) {
        CHECK_TEXT(results[i], args[i]);
    }
    kw_results_free(results, count);
    char buffer[2 * 4];
    int maxStrSize = 0;
    CHECK(kw_invoke_buffer(server, "echo", NULL, 2, args, 2, 4, buffer, &count, &maxStrSize,
                           NULL) == 0);
    CHECK(count == 2 && maxStrSize == 7);
    CHECK_TEXT(buffer, "a");
    CHECK_TEXT(buffer + 4, "\xc0\x80");

    /* A Java failure keeps every text; a refusal is the same as anywhere. */
    const struct FailureCase* failure = &FAILURES[0];
    CHECK(kw_invoke(server, failure->service, NULL, 2, failure->args, &count, &error) == NULL);
    CHECK(count == 0);
    checkFailure(failure, error);
    kw_error_free(error);
    error = NULL;
    CHECK(kw_invoke(server, "echo", NULL, -1, args, &count, &error) == NULL);
    CHECK_TEXT(kw_error_message(error), "kw_invoke: argc is negative.");
    kw_error_free(error);

    /* The calls whose meaning is the calling thread itself are refused. */
    int (*const perThread[])(kw_error**) = {kw_thread_enter, kw_thread_leave};
    const char* const names[] = {"kw_thread_enter", "kw_thread_leave"};
    for (int i = 0; i < 2; ++i) {
        error = NULL;
        CHECK(perThread[i](&error) == -1);
        CHECK_TEXT(kw_error_class(error), "KwServerIllegalArgumentException");
        char expected[128];
        snprintf(expected, sizeof expected, "%s: called on a stack that is not the thread's own",
                 names[i]);
        CHECK(startsWith(kw_error_message(error), expected));
        kw_error_free(error);
    }

    /* Another thread's call, stalled on its own foreign stack, does not hold
     * up this thread's calls, which release it; a timed call answers too. */
    stallServer = openServer("kwtest-timed", 0);
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, stalledCallOnForeignStack, NULL) == 0);
    const char* awaitOne[] = {"awaitRunning", "1", "20000"};
    results = kw_invoke(stallServer, "stallControl", NULL, 3, awaitOne, &count, NULL);
    CHECK(results != NULL && count == 1 && same(results[0], "1"));
    kw_results_free(results, count);
    CHECK(stallControl(stallServer, "release", NULL) >= 0);
    pthread_join(thread, NULL);
    results = kw_invoke_for(stallServer, "stall", NULL, 1, args, 20000, &count, NULL);
    CHECK(results != NULL && count == 1 && same(results[0], args[0]));
    kw_results_free(results, count);
    kw_server_close(stallServer);

    /* Children of fork(), which have this thread's stand-in but not its
     * thread: a call there is refused at once, as anywhere in such a child,
     * and the exit does not wait for the parent's stand-in. */
    for (int calls = 0; calls <= 1; ++calls) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(30); /* a hang ends the child by its signal */
            if (calls) {
                error = NULL;
                CHECK(kw_invoke(server, "echo", NULL, 1, args, &count, &error) == NULL);
                CHECK_TEXT(kw_error_class(error), "KwServerJniSupportException");
                CHECK(startsWith(kw_error_message(error), "The Java VM belongs to the parent"));
                kw_error_free(error);
            }
            exit(failures == 0 ? 0 : 1);
        }
        int status = -1;
        CHECK(child > 0 && waitpid(child, &status, 0) == child);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    kw_server_close(server);
}

/* Every call of the case on a foreign stack; the VM it created outlives the
 * last close, as on the thread's own stack, which then opens a server on it. */
static void foreignStack(void) {
    mainStack = malloc(FOREIGN_STACK_SIZE);
    onForeignStack(callsOnForeignStack, mainStack);
    free(mainStack);
    JavaVM* vm = NULL;
    jsize made = -1;
    CHECK(JNI_GetCreatedJavaVMs(&vm, 1, &made) == JNI_OK && made == 1);
    kw_server* server = openServer("kwtest-capi", 0);
    echoes(server, "own stack");
    kw_server_close(server);
}

/* Links the name given on the command line to the function to run. */
struct Case {
    const char* name;
    void (*run)(void);
};

static const struct Case CASES[] = {
    {"TextBothWays", textBothWays},
    {"JavaFailures", javaFailures},
    {"ErrorClasses", errorClasses},
    {"RefusedArguments", refusedArguments},
    {"VmOptions", vmOptions},
    {"DefaultClassPath", defaultClassPath},
    {"HostKeepsSignals", hostKeepsSignals},
    {"VmTakesSignalsOnRequest", vmTakesSignalsOnRequest},
    {"EightThreads", eightThreads},
    {"MonitoredQueue", monitoredQueue},
    {"ErrorAfterClose", errorAfterClose},
    {"ThreadEnters", threadEnters},
    {"ThreadsStayAttached", threadsStayAttached},
    {"ThreadLeftBehind", threadLeftBehind},
    {"TimedCalls", timedCalls},
    {"CloseWithLateCall", closeWithLateCall},
    {"FailedOpens", failedOpens},
    {"VmCreationFails", vmCreationFails},
    {"Deployments", deployments},
    {"ForeignStack", foreignStack},
};

int main(int argc, char** argv) {
    for (size_t i = 0; argc == 2 && i < sizeof CASES / sizeof CASES[0]; ++i) {
        if (strcmp(argv[1], CASES[i].name) == 0) {
            CASES[i].run();
            if (failures == 0) {
                printf("passed\n");
            }
            /* Out before the exit: the VM, which outlives main, may still write. */
            fflush(stdout);
            return failures == 0 ? 0 : 1;
        }
    }
    fprintf(stderr, "usage: %s CASE (one of:", argv[0]);
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        fprintf(stderr, " %s", CASES[i].name);
    }
    fprintf(stderr, ")\n");
    return 2;
}
