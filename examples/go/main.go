// kwgohost: a Go host of KwJniServer's C interface. It opens a server of the
// bundled configuration "default" (the library finds its bundled jar beside
// itself), runs services with text that must come back byte for byte, reads
// a Java failure, calls from several goroutines at once, and shows that the
// program keeps SIGINT while the VM runs.
//
//	kwgohost [-J VM-OPTION]... [-signal-stack]
//
// -signal-stack moves the VM's signal handlers onto Go's signal stack
// (HandlersOnSignalStack), then shows that Go code may fault and write to a
// closed pipe as it could without the VM.
package main

import (
	"errors"
	"flag"
	"fmt"
	"os"
	"os/signal"
	"runtime"
	"strings"
	"sync"
	"syscall"
	"time"
)

// options collects the values of a flag given again and again.
type options []string

func (o *options) String() string     { return strings.Join(*o, " ") }
func (o *options) Set(v string) error { *o = append(*o, v); return nil }

func main() {
	var vmOptions options
	flag.Var(&vmOptions, "J", "an option of the VM, such as -Xmx64m (again for more)")
	signalStack := flag.Bool("signal-stack", false, "run the VM's signal handlers on Go's signal stack")
	flag.Parse()
	if flag.NArg() > 0 {
		flag.Usage()
		os.Exit(2)
	}
	if err := run(vmOptions, *signalStack); err != nil {
		fmt.Fprintln(os.Stderr, "kwgohost:", err)
		os.Exit(1)
	}
}

func run(vmOptions []string, signalStack bool) error {
	if len(vmOptions) > 0 {
		if err := SetVMOptions(vmOptions...); err != nil {
			return err
		}
	}
	// [snippet:open]
	server, err := Open("default") // creates the VM
	if err != nil {
		return err
	}
	defer server.Close()
	// [end:open]
	// [snippet:signal-stack]
	if signalStack {
		moved, err := HandlersOnSignalStack()
		if err != nil {
			return err
		}
		fmt.Printf("handlers moved onto the signal stack: %d\n", moved)
	}
	// [end:signal-stack]

	// [snippet:text]
	upper, err := server.Invoke("upper", "hello", "wörld")
	if err != nil {
		return err
	}
	fmt.Printf("upper: %q\n", upper)

	// Text comes back as it went: non-ASCII, a four-byte character, U+0000.
	texts := []string{"Grüße", "日本語", "😀", "nul\x00inside", ""}
	echoed, err := server.Invoke("echo", texts...)
	if err != nil {
		return err
	}
	fmt.Printf("echo: %q, the same bytes: %v\n", echoed, same(echoed, texts))
	// [end:text]

	// [snippet:failure]
	// A Java failure arrives as an *Error with the error object's texts.
	_, err = server.Invoke("fail", "serviceSession", "bad session")
	var failure *Error
	if !errors.As(err, &failure) {
		return fmt.Errorf("fail: want an *Error, got %v", err)
	}
	fmt.Printf("fail: %s (%s)\n%s\n", failure.Class, failure.JavaClass, failure.Message)
	fmt.Printf("  is KwServiceJavaException: %v, is KwServerException: %v, is KwServerJniSupportException: %v\n",
		failure.IsClass("KwServiceJavaException"), failure.IsClass("KwServerException"),
		failure.IsClass("KwServerJniSupportException"))
	_, err = server.Invoke("fail", "illegalState", "boom")
	if !errors.As(err, &failure) {
		return fmt.Errorf("fail: want an *Error, got %v", err)
	}
	fmt.Printf("fail: %s, sources %q\n", failure.Class, failure.Sources)
	_, err = server.Invoke("echo", "ok", "a\xffb")
	fmt.Printf("refused: %v\n", err)
	// [end:failure]

	if err := callFromGoroutines(server, 8, 200); err != nil {
		return err
	}

	// [snippet:sigint]
	// SIGINT stays the program's while the VM runs.
	interrupts := make(chan os.Signal, 1)
	signal.Notify(interrupts, os.Interrupt)
	if err := syscall.Kill(os.Getpid(), syscall.SIGINT); err != nil {
		return err
	}
	select {
	case received := <-interrupts:
		fmt.Printf("signal.Notify got %v\n", received)
	case <-time.After(30 * time.Second):
		return errors.New("SIGINT did not reach signal.Notify within 30 s")
	}
	signal.Stop(interrupts)
	// [end:sigint]

	after, err := server.Invoke("echo", "still running")
	if err != nil {
		return err
	}
	fmt.Printf("echo: %q\n", after)

	if signalStack {
		// Both end the program when the VM's handlers run on the goroutine's stack.
		fmt.Printf("nil dereference recovered: %s\n", dereference(nil))
		fmt.Printf("write to a closed pipe: %v\n", writeToClosedPipe())
	}
	return nil
}

// dereference reads *p and says what it recovered: for a nil p, the
// runtime.Error that Go makes of the fault.
func dereference(p *int) (recovered string) {
	defer func() {
		switch failure := recover().(type) {
		case runtime.Error:
			recovered = "a runtime.Error"
		default:
			recovered = fmt.Sprintf("%v", failure)
		}
	}()
	return fmt.Sprint(*p)
}

// writeToClosedPipe writes to a pipe whose reading end is closed: the write
// fails with EPIPE and the thread gets a SIGPIPE, which Go ignores for a
// file other than standard output and standard error.
func writeToClosedPipe() error {
	r, w, err := os.Pipe()
	if err != nil {
		return err
	}
	defer w.Close()
	r.Close()
	_, err = w.Write([]byte("lost"))
	return err
}

// callFromGoroutines calls echo from goroutines at once. Even ones enter
// around their calls, locked to their OS thread from Enter to Leave; odd ones
// just call, and each OS thread they run on stays attached as a daemon.
func callFromGoroutines(server *Server, goroutines, calls int) error {
	var wg sync.WaitGroup
	failures := make(chan error, goroutines)
	start := make(chan struct{})
	for g := 0; g < goroutines; g++ {
		wg.Add(1)
		go func(g int) {
			defer wg.Done()
			// [snippet:goroutine]
			if g%2 == 0 {
				if err := Enter(); err != nil {
					failures <- err
					return
				}
				defer func() {
					if err := Leave(); err != nil {
						failures <- err
					}
				}()
			}
			// [end:goroutine]
			<-start
			for call := 0; call < calls; call++ {
				text := fmt.Sprintf("g%d-%d ünïcode 😀", g, call)
				echoed, err := server.Invoke("echo", text)
				if err != nil {
					failures <- err
					return
				}
				if !same(echoed, []string{text}) {
					failures <- fmt.Errorf("goroutine %d sent %q and got %q", g, text, echoed)
					return
				}
			}
		}(g)
	}
	close(start)
	wg.Wait()
	close(failures)
	for err := range failures {
		return err
	}
	fmt.Printf("%d goroutines made %d correct calls\n", goroutines, goroutines*calls)
	return nil
}

func same(a, b []string) bool {
	if len(a) != len(b) {
		return false
	}
	for i := range a {
		if a[i] != b[i] {
			return false
		}
	}
	return true
}
