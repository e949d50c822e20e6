// The C interface of KwJniServer, <KwJniServer/kwjni.h>, as Go: servers,
// calls with Go strings in and out, failures as Go errors, and the thread
// enters. Every C string and error object made here is released here.
package main

/*
// [snippet:cgo]
#cgo pkg-config: KwJniServer-jdk12
#include <KwJniServer/kwjni.h>
// [end:cgo]

#cgo LDFLAGS: -ldl
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

// Adds SA_ONSTACK to every installed handler that lacks it, keeping the
// handler, its mask and its other flags; the number of handlers changed, or
// -1 with libjsig.so loaded: it answers for the VM's signals with the handlers
// it chains behind the VM's, and would chain the VM's handler behind itself.
// Signals that cannot be asked about (those the C library keeps for itself)
// are left alone.
static int kw_go_handlers_onstack(void) {
	// The program and what it loaded at start, as a preloaded libjsig.so.
	void* program = dlopen(NULL, RTLD_LAZY);
	const int jsig = program != NULL && dlsym(program, "JVM_begin_signal_setting") != NULL;
	if (program != NULL) {
		dlclose(program);
	}
	if (jsig) {
		return -1;
	}
	int changed = 0;
	for (int sig = 1; sig < NSIG; ++sig) {
		struct sigaction action;
		if (sigaction(sig, NULL, &action) != 0 || (action.sa_flags & SA_ONSTACK) != 0) {
			continue;
		}
		if ((action.sa_flags & SA_SIGINFO) == 0 &&
		    (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)) {
			continue;
		}
		action.sa_flags |= SA_ONSTACK;
		if (sigaction(sig, &action, NULL) == 0) {
			++changed;
		}
	}
	return changed;
}
*/
import "C"

import (
	"errors"
	"fmt"
	"runtime"
	"strings"
	"unicode/utf8"
	"unsafe"
)

// [snippet:strings]
// The library's UTF-8 carries U+0000 as the two bytes C0 80, which a C string
// can hold. Go's UTF-8 never has them (it writes U+0000 as one zero byte), so
// the exchange is exact both ways.
const cNul = "\xc0\x80"

// cString is a Go string as a C string of the library's UTF-8, to be released
// with C.free. Bytes that are not UTF-8 are refused here rather than passed on.
func cString(text string, what string) (*C.char, error) {
	if !utf8.ValidString(text) {
		return nil, fmt.Errorf("%s is not valid UTF-8: %q", what, text)
	}
	return C.CString(strings.ReplaceAll(text, "\x00", cNul)), nil
}

// goString is a string of the library's UTF-8 as a Go string; a NULL one is "".
func goString(text *C.char) string {
	if text == nil {
		return ""
	}
	return strings.ReplaceAll(C.GoString(text), cNul, "\x00")
}

// [end:strings]

// Source is a source throwable behind a Java failure: its Java class and message.
type Source struct {
	Class, Message string
}

// Error is a failure that the library reported: the texts of its error
// object, copied before the object was released.
type Error struct {
	// The native class, such as "KwServiceJavaException".
	Class string
	// The Java class, dotted; "" for a failure of the library itself.
	JavaClass string
	Message   string
	// The source throwables behind a Java failure, the nearest first.
	Sources []Source
	// The native classes the failure is of, its own and each it derives from.
	kinds []string
}

func (e *Error) Error() string {
	return e.Class + ": " + e.Message
}

// IsClass answers whether the failure is of the native class, or derives from it,
// as kw_error_is answered while the error object was there.
func (e *Error) IsClass(nativeClass string) bool {
	for _, kind := range e.kinds {
		if kind == nativeClass {
			return true
		}
	}
	return false
}

// The library's native classes, asked of each error object with kw_error_is.
var nativeClasses = []string{
	"KwServerException",
	"KwServerJniSupportException", "KwServerIllegalArgumentException",
	"KwServerJniClassCastException", "KwServerTimeoutException",
	"KwJavaException",
	"KwServerJavaException", "KwLocalServerJavaException",
	"KwServiceJavaException", "KwServiceSessionJavaException",
	"KwServerJavaRuntimeException", "KwLocalServerJavaRuntimeException",
	"KwServiceJavaRuntimeException", "KwServiceSessionJavaRuntimeException",
}

// [snippet:take-error]
// takeError copies an error object into an *Error and releases the object.
func takeError(failure *C.kw_error) error {
	if failure == nil {
		return errors.New("the library reported a failure without an error object")
	}
	defer C.kw_error_free(failure)
	e := &Error{
		Class:     goString(C.kw_error_class(failure)),
		JavaClass: goString(C.kw_error_java_class(failure)),
		Message:   goString(C.kw_error_message(failure)),
	}
	for i := C.int(0); i < C.kw_error_source_count(failure); i++ {
		e.Sources = append(e.Sources, Source{
			goString(C.kw_error_source_class(failure, i)),
			goString(C.kw_error_source_message(failure, i)),
		})
	}
	for _, class := range nativeClasses {
		name := C.CString(class)
		if C.kw_error_is(failure, name) == 1 {
			e.kinds = append(e.kinds, class)
		}
		C.free(unsafe.Pointer(name))
	}
	return e
}

// [end:take-error]

// SetVMOptions sets the options of the VM that the first server creates
// (such as "-Xmx64m"); it fails once the VM exists.
func SetVMOptions(options ...string) error {
	list := make([]*C.char, 0, len(options)+1)
	defer func() {
		for _, option := range list {
			C.free(unsafe.Pointer(option))
		}
	}()
	for i, option := range options {
		text, err := cString(option, fmt.Sprintf("VM option %d", i))
		if err != nil {
			return err
		}
		list = append(list, text)
	}
	list = append(list, nil) // a valid pointer also for no option
	var failure *C.kw_error
	if C.kw_vm_set_options(C.int(len(options)), &list[0], &failure) != 0 {
		return takeError(failure)
	}
	return nil
}

// Server is a server of the bundled server class.
type Server struct {
	server *C.kw_server
}

// Open opens a server of the named configuration; the first one creates the VM.
func Open(configuration string) (*Server, error) {
	name, err := cString(configuration, "the configuration")
	if err != nil {
		return nil, err
	}
	defer C.free(unsafe.Pointer(name))
	var failure *C.kw_error
	server := C.kw_server_open(name, &failure)
	if server == nil {
		return nil, takeError(failure)
	}
	return &Server{server}, nil
}

// Close shuts the server down; the VM stays, for the process's life. Close
// must not run while other goroutines call the server.
func (s *Server) Close() {
	C.kw_server_close(s.server)
	s.server = nil
}

// Invoke runs a service and returns its result strings (a null one is "").
func (s *Server) Invoke(service string, args ...string) ([]string, error) {
	name, err := cString(service, "the service name")
	if err != nil {
		return nil, err
	}
	defer C.free(unsafe.Pointer(name))
	argv := make([]*C.char, 0, len(args)+1)
	defer func() {
		for _, arg := range argv {
			C.free(unsafe.Pointer(arg))
		}
	}()
	for i, arg := range args {
		text, err := cString(arg, fmt.Sprintf("argument %d", i))
		if err != nil {
			return nil, err
		}
		argv = append(argv, text)
	}
	argv = append(argv, nil) // a valid pointer also for no argument
	var count C.int
	var failure *C.kw_error
	results := C.kw_invoke(s.server, name, nil, C.int(len(args)), &argv[0], &count, &failure)
	if results == nil {
		return nil, takeError(failure)
	}
	defer C.kw_results_free(results, count)
	texts := make([]string, int(count))
	for i, text := range unsafe.Slice(results, int(count)) {
		texts[i] = goString(text)
	}
	return texts, nil
}

// [snippet:threads]
// Enter locks the calling goroutine to its OS thread and keeps that thread
// attached to the VM until the matching Leave: an attachment belongs to an OS
// thread, and an unlocked goroutine may move to another between two calls.
// Enters nest.
func Enter() error {
	runtime.LockOSThread()
	var failure *C.kw_error
	if C.kw_thread_enter(&failure) != 0 {
		runtime.UnlockOSThread()
		return takeError(failure)
	}
	return nil
}

// Leave ends the matching Enter: the last one detaches the thread (unless a
// call without an enter keeps it attached), then unlocks the goroutine.
func Leave() error {
	defer runtime.UnlockOSThread()
	var failure *C.kw_error
	if C.kw_thread_leave(&failure) != 0 {
		return takeError(failure)
	}
	return nil
}

// [end:threads]

// HandlersOnSignalStack makes the VM's signal handlers run on the signal
// stack that Go gives each of its threads, as Go demands of every handler
// (SA_ONSTACK), and returns how many it changed. Without it, once the VM
// exists, a fault in Go code (a nil dereference that Go would turn into a
// panic) or a write to a closed pipe or connection reaches the VM's handler
// on the goroutine's own stack, and Go's handler, which the VM calls for what
// is not its own, ends the program. Call it once, after the first server
// opened and before other goroutines may fault. Under -Xcheck:jni the VM then
// reports each of these handlers as modified: the flags are not those it set.
// With the JDK's libjsig.so loaded it changes nothing and fails.
func HandlersOnSignalStack() (int, error) {
	changed := int(C.kw_go_handlers_onstack())
	if changed < 0 {
		return 0, errors.New("libjsig.so is loaded: the VM's handlers cannot be moved onto the signal stack")
	}
	return changed, nil
}
