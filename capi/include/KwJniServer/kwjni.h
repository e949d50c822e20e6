/*
 * KwJniServer's C interface: Java services from C hosts and from any language
 * that can call C. A thin layer over the C++ classes, in the same JNI 1.2
 * libraries (KwJniServer_linux_jdk12 and its _g form).
 *
 * Conventions, for every function below:
 * - Text in and out is UTF-8; bytes that are not are refused (U+0000 travels
 *   as the two bytes C0 80, which a C string can hold).
 * - A function that can fail returns NULL or -1. When its last argument
 *   `error` is not NULL, it then stores a new error object in *error, which
 *   the caller releases with kw_error_free; on success *error is left as it
 *   was. Bad input (NULL where a value is needed, bad UTF-8, a negative
 *   count) is such a failure, never a crash. No C++ exception leaves a
 *   function, and no function aborts.
 * - Every function that releases something ignores NULL.
 * - Threads: any thread may call any function, unless its comment says
 *   otherwise. A thread's first call attaches it to the Java VM, and it
 *   stays attached until it ends (see Threads below).
 * - Stacks: a call made on a stack that is not the thread's own (some FFIs
 *   switch to a stack block of their own) runs on a thread of the library's
 *   own, one per calling thread, while the caller waits; it returns what it
 *   would have returned on the thread's own stack. kw_thread_enter and
 *   kw_thread_leave refuse such a call.
 */
#ifndef KW_JNI_SERVER_KWJNI_H
#define KW_JNI_SERVER_KWJNI_H

/* Marks the interface's functions: they stay exported from a library whose
 * other symbols are hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define KW_C_API __attribute__((visibility("default")))
#else
#define KW_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A server: an instance of a Java invocation server. Opaque. */
typedef struct kw_server kw_server;
/* A failure: its texts, copied when it was made. Opaque. */
typedef struct kw_error kw_error;

/* --- The Java VM ------------------------------------------------------------
 * One VM per process, created by the first server (or kw_thread_enter).
 * Configure it before: once it exists, both calls fail with
 * "Default VM has already been initialized.". Not to be called while another
 * thread opens the first server.
 * - Class path: with none set, the bundled KwDeploymentServer.jar found
 *   beside the library that runs (java/ in a build tree, the package's data
 *   folder, share/KwJniServer, once installed).
 * - Signals: the VM is made with -Xrs, which leaves SIGINT, SIGTERM, SIGHUP
 *   and SIGQUIT to the host: Java's shutdown hooks do not run on SIGINT or
 *   SIGTERM, and SIGQUIT prints no thread dump. The option
 *   "-XX:-ReduceSignalUsage" gives the VM its own handling back.
 * - Lifetime: the VM lives as long as the process: closing the last server
 *   neither destroys it nor waits for threads that services started, and
 *   servers can be opened and closed again at any time, on any thread. A
 *   server that fails to open (a refused argument, an unknown configuration,
 *   a server class that cannot be loaded, a factory that throws) leaves the
 *   next open possible.
 * A VM that already runs when the interface is first used (made through the
 * C++ interface, or adopted), or one the C++ interface was configured for,
 * is used as it is: none of the above is added. */

/* The class path of the VM to create, kept beside the options of
 * kw_vm_set_options. NULL forgets an earlier one, so that the bundled jar is
 * used. Refused when the options give a class path already. */
KW_C_API int kw_vm_set_class_path(const char* class_path, kw_error** error);
/* The VM's options, as the JavaVMOption strings of the JNI invocation
 * interface ("-Xmx64m", "-Dname=value"); copied, replacing earlier ones. A
 * class path among them ("-Djava.class.path=...") is refused when
 * kw_vm_set_class_path set one already. An option the VM does not know makes
 * the VM fail. */
KW_C_API int kw_vm_set_options(int count, const char* const* options, kw_error** error);

/* --- Servers ---------------------------------------------------------------
 * A server may be used by several threads at once; kw_server_close must not
 * race with other calls on the same server. */

/* A server of the bundled server class with the named configuration (for
 * example "default"). NULL on failure. */
KW_C_API kw_server* kw_server_open(const char* configuration, kw_error** error);
/* A monitored server: one that also answers the monitoring calls below. */
KW_C_API kw_server* kw_server_open_monitored(const char* configuration, kw_error** error);
/* A server of a class of the host's own, made by its static factory method
 * (names with '/' separators); NULL for either selects the default. */
KW_C_API kw_server* kw_server_open_class(const char* configuration, const char* server_class,
                                         const char* factory, kw_error** error);
KW_C_API kw_server* kw_server_open_monitored_class(const char* configuration,
                                                   const char* server_class, const char* factory,
                                                   kw_error** error);
/* A server deployed from `count` paths (jar files or class folders that are
 * not on the VM's class path; at least one, each existing): its
 * configuration is looked for among them alone, and its services are loaded
 * in a class loader of its own, whose parent sees the bundled server classes.
 * Two servers deployed from two versions of the same classes each see their
 * own. NULL on failure. */
KW_C_API kw_server* kw_server_open_deployment(const char* configuration, int count,
                                              const char* const* paths, kw_error** error);
KW_C_API kw_server* kw_server_open_monitored_deployment(const char* configuration, int count,
                                                        const char* const* paths, kw_error** error);
/* A new version of a deployed server from `count` paths: loaded in a new
 * class loader and started while the old version serves; then new calls go
 * to it, the calls in flight finish on the old one, and the old one is shut
 * down and its loader closed as its last call ends. Every call runs wholly
 * on one version. A failed redeploy changes nothing and fails with the typed
 * failure of its cause. Redeploys of one server are serialised; a server that
 * is not deployed refuses. 0, or -1. */
KW_C_API int kw_server_redeploy(kw_server* server, int count, const char* const* paths,
                                kw_error** error);
/* The old versions of a deployed server not gone yet: still serving a call,
 * or with their class loader still reachable (not yet collected by the VM).
 * 0 for a server that is not deployed; -1 on failure. */
KW_C_API int kw_server_old_versions(kw_server* server, kw_error** error);
/* What can be found to still hold the newest old version that is alive: a
 * new string in *holders (released with kw_string_free), "" when nothing was
 * found, NULL when no old version is alive. 0, or -1. */
KW_C_API int kw_server_old_version_holders(kw_server* server, char** holders, kw_error** error);
/* Shuts the Java server down and releases it. Never fails: a failure of the
 * Java shutdown is dropped. NULL is ignored. With late calls (below) still
 * running it returns without waiting for them, and the Java server is shut
 * down when the last of them ends. */
KW_C_API void kw_server_close(kw_server* server);

/* --- Services ---------------------------------------------------------------
 * `client_context` may be NULL: the service is then called without one. */

/* Runs a service with argc arguments (an entry of argv may be NULL, which
 * Java receives as null). Returns the service's result strings, *count of
 * them (an entry may be NULL), which the caller releases with
 * kw_results_free; NULL on failure, with *count 0. */
KW_C_API char** kw_invoke(kw_server* server, const char* service, const char* client_context,
                          int argc, const char* const* argv, int* count, kw_error** error);
/* Releases a result of kw_invoke or kw_service_names, with its strings. */
KW_C_API void kw_results_free(char** results, int count);
/* Runs a service and copies its results into `buffer`: max_count slots of
 * str_size bytes each, every result string cut at a whole character to fit
 * its slot (a NULL result is copied as ""). *count receives the number of
 * results (also beyond max_count); *max_str_size the slot size, terminator
 * included, that the longest of the copied results needs whole: results past
 * max_count are not measured (INT_MAX for one of INT_MAX bytes or more).
 * Returns 1 when every result was copied whole, 0 when one was cut or left
 * out, -1 on failure. After a 0 a buffer of *count slots of *max_str_size
 * bytes holds the same results whole, unless the ones past max_count are
 * longer: each call runs the service again, so a host that cannot bound
 * the results uses kw_invoke. */
KW_C_API int kw_invoke_buffer(kw_server* server, const char* service, const char* client_context,
                              int argc, const char* const* argv, int max_count, int str_size,
                              char* buffer, int* count, int* max_str_size, kw_error** error);
/* Resets a service. 0, or -1 on failure. */
KW_C_API int kw_service_reset(kw_server* server, const char* service, kw_error** error);

/* --- Timed calls --------------------------------------------------------------
 * The three calls above with a time limit in milliseconds: the call returns
 * by then whatever the service does, failing with a
 * "KwServerTimeoutException" when the limit runs out; the Java thread of the
 * service is interrupted. A service still running then is a late call: what
 * it returns later is released and handed to nobody. A limit below 1 is
 * refused ("KwServerIllegalArgumentException"); every other rule is the
 * untimed form's. Past the server's cap of late calls a timed call fails at
 * once, without starting. kw_server_close never waits for a late call. */

KW_C_API char** kw_invoke_for(kw_server* server, const char* service, const char* client_context,
                              int argc, const char* const* argv, long long time_limit, int* count,
                              kw_error** error);
KW_C_API int kw_invoke_buffer_for(kw_server* server, const char* service,
                                  const char* client_context, int argc, const char* const* argv,
                                  int max_count, int str_size, char* buffer, int* count,
                                  int* max_str_size, long long time_limit, kw_error** error);
KW_C_API int kw_service_reset_for(kw_server* server, const char* service, long long time_limit,
                                  kw_error** error);
/* The number of the server's late calls, or -1 on failure. */
KW_C_API int kw_server_late_calls(kw_server* server, kw_error** error);
/* The cap of the server's late calls: 16 until set; at least 1. 0, or -1. */
KW_C_API int kw_server_set_late_call_limit(kw_server* server, int limit, kw_error** error);

/* --- System properties of the VM --------------------------------------------- */

/* 0, with the property's value in *value (a new string, released with
 * kw_string_free; NULL when the property is not set); -1 on failure. */
KW_C_API int kw_system_property(kw_server* server, const char* name, char** value,
                                kw_error** error);
/* Every system property, one "name=value" line each, as a new string
 * (released with kw_string_free); NULL on failure. */
KW_C_API char* kw_system_properties(kw_server* server, kw_error** error);
/* Releases a string this interface returned. */
KW_C_API void kw_string_free(char* string);

/* --- Monitored servers --------------------------------------------------------
 * On a server not opened as monitored these fail with a
 * "KwServerIllegalArgumentException". A wait blocks the calling thread only;
 * other threads may use the server meanwhile. The time limit, in
 * milliseconds, belongs to the Java server, which fails the wait when it
 * runs out. */

/* Waits until the service has finished initialising. 0, or -1. */
KW_C_API int kw_service_wait_initialization(kw_server* server, const char* service,
                                            kw_error** error);
KW_C_API int kw_service_wait_initialization_for(kw_server* server, const char* service,
                                                long long time_limit, kw_error** error);
/* Resets the service and waits until the reset is done. 0, or -1. */
KW_C_API int kw_service_reset_and_wait(kw_server* server, const char* service, kw_error** error);
KW_C_API int kw_service_reset_and_wait_for(kw_server* server, const char* service,
                                           long long time_limit, kw_error** error);
/* The names of the server's services, *count of them, released with
 * kw_results_free; NULL on failure, with *count 0. */
KW_C_API char** kw_service_names(kw_server* server, int* count, kw_error** error);
/* 0, with the service's state in *state (a new string, released with
 * kw_string_free; NULL when the server gives none); -1 on failure. */
KW_C_API int kw_service_state(kw_server* server, const char* service, char** state,
                              kw_error** error);
/* Takes the next failure from the server's queue of the exceptions its
 * services raised: 1 with it in *exception (an error object the caller
 * releases with kw_error_free), 0 when the queue is empty (*exception is set
 * to NULL), -1 on failure. */
KW_C_API int kw_server_next_exception(kw_server* server, kw_error** exception, kw_error** error);

/* --- Threads -----------------------------------------------------------------
 * A thread's first call attaches it to the Java VM, as a daemon thread, and
 * it stays attached until it ends, when it is detached: the attach is paid
 * once per thread, not per call. kw_thread_attach_per_call(1, ...) makes the
 * threads that are not attached yet attach for each call alone instead.
 * kw_thread_enter keeps the calling thread attached until the matching
 * kw_thread_leave, whatever that setting. Enters nest and are counted; the
 * last leave detaches the thread (never the thread that created the VM),
 * unless a call without an enter made it stay attached. An enter before any
 * server creates the VM as the first server would. A thread that ends with
 * enters left is left and detached as it ends. */

/* 0, or -1 when the VM cannot be created or the thread not attached, or when
 * the thread has INT_MAX enters already, or on a stack that is not the
 * thread's own ("KwServerIllegalArgumentException"). */
KW_C_API int kw_thread_enter(kw_error** error);
/* 0, or -1 on a thread with no enter left, or when the VM refuses to detach
 * the thread (the leave is counted all the same), or on a stack that is not
 * the thread's own, where nothing is left. */
KW_C_API int kw_thread_leave(kw_error** error);
/* 1: a thread that is neither entered nor attached yet attaches for each
 * call alone (paying an attach and a detach each time); 0, the default: it
 * stays attached from its first call until it ends. Threads attached already
 * stay as they are. 0. */
KW_C_API int kw_thread_attach_per_call(int per_call, kw_error** error);

/* --- Errors ------------------------------------------------------------------
 * An error object holds copies of its texts: its accessors never fail, need
 * no VM and no attached thread, and may be used on any thread, also after
 * the server and the VM are gone, by several threads at once (until
 * kw_error_free). A text that could
 * not be read when the failure was made is NULL. Every accessor answers NULL
 * (or 0) for a NULL error. The strings belong to the error object. */

/* The native class: "KwServiceJavaException" and the other Java exception
 * classes for a Java failure, "KwServerJniSupportException" and its
 * subclasses for the library's own; "KwServerIllegalArgumentException" for
 * a refused argument. A failure of the C++ runtime is named after its
 * standard type, such as "std::bad_alloc" ("unknown" for one of no
 * standard type). */
KW_C_API const char* kw_error_class(const kw_error* error);
/* 1 when the native class is `native_class` or derives from it, else 0 (also
 * for NULL): "KwServiceJavaException" answers 1 for a
 * "KwServiceSessionJavaException", "KwServerException" for every failure of
 * the library, Java or not. A failure of the C++ runtime is of its standard
 * type, the standard types it derives from and "std::exception", never of a
 * library class; so is the shared object that stands in when there was no
 * memory for an error object ("std::bad_alloc"), whatever had failed. */
KW_C_API int kw_error_is(const kw_error* error, const char* native_class);
/* The Java class name (dotted) of a Java failure; NULL for the library's own. */
KW_C_API const char* kw_error_java_class(const kw_error* error);
/* The message; for a Java failure the library's context (such as "Exception
 * while invoking the service fail."), a line feed and the Java message, or
 * the context alone when the Java message cannot be read. */
KW_C_API const char* kw_error_message(const kw_error* error);
/* The Java stack trace along the chain of source throwables; NULL when none,
 * and when a step along the chain fails (a getCause() that throws). */
KW_C_API const char* kw_error_stack_trace(const kw_error* error);
/* The identifiers of a Java failure whose Java class has them; NULL for
 * every other failure. The server's is its identifier string,
 * "CONFIGURATION@HOST/UNIQUE", for a local-server exception and for a
 * service exception (the server of the service); the service's,
 * "SERVER#SERVICE", and the service name alone for a service exception; the
 * client context identifier for a service-session exception. */
KW_C_API const char* kw_error_server_id(const kw_error* error);
KW_C_API const char* kw_error_service_id(const kw_error* error);
KW_C_API const char* kw_error_service_name(const kw_error* error);
KW_C_API const char* kw_error_client_context(const kw_error* error);
/* The number of source throwables kept from behind a Java failure (its chain
 * of sources or causes, each once, at most 10000: the bound of every walk of
 * a chain), and the Java class and message of each, from the nearest (index
 * 0) on; NULL for an index out of range. */
KW_C_API int kw_error_source_count(const kw_error* error);
KW_C_API const char* kw_error_source_class(const kw_error* error, int index);
KW_C_API const char* kw_error_source_message(const kw_error* error, int index);
/* 1 when the sources kept are not the whole chain: it goes on past the
 * 10000th (a chain that never ends among others; the stack trace then ends
 * with the line "... more sources not shown (a walk of sources stops at
 * 10000)"), or the next source could not be read (a getCause() that throws),
 * which leaves the sources read before it; 0 when they are the whole chain. */
KW_C_API int kw_error_sources_cut(const kw_error* error);
/* Releases an error object. */
KW_C_API void kw_error_free(kw_error* error);

#ifdef __cplusplus
}
#endif

#endif
