#!/usr/bin/env python3
# The kwjniserver package: the bundled server's services, its failures as
# exceptions, and threads calling at once.
#
# Run as: kwjniserver_first.py   (with the package importable: see python.md)

import threading

import kwjniserver


# [snippet:python-failures]
def run_failing(server, kind):
    """The bundled "fail" service throws what its first argument names."""
    try:
        server.invoke("fail", kind, "the failure asked for", context="client-7")
    except kwjniserver.KwServiceSessionJavaException as e:  # the most specific first
        print(f"{kind}: session failure, {e.java_class}")
    except kwjniserver.KwServiceJavaException as e:
        print(f"{kind}: service failure, sources {e.sources}")
    except kwjniserver.KwJavaException as e:  # any other Java throwable
        print(f"{kind}: {e.native_class}")
# [end:python-failures]


# [snippet:python-threads]
def call_from_threads(server, count):
    """Threads call one server at once; each stays attached to the VM for
    its loop instead of attaching for every call."""
    results = [None] * count

    def work(n):
        with kwjniserver.attached():
            results[n] = [server.invoke("upper", f"thread {n} call {i}")[0] for i in range(100)]

    threads = [threading.Thread(target=work, args=(n,)) for n in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    right = sum(r == [f"THREAD {n} CALL {i}" for i in range(100)] for n, r in enumerate(results))
    print(f"{right} of {count} threads got every result right")
# [end:python-threads]


# [snippet:python-main]
def main():
    with kwjniserver.Server("default") as server:  # closed at the block's end
        print(server.invoke("upper", "hello", "wörld"))  # ['HELLO', 'WÖRLD']
        print(server.invoke("echo", "in time", None, time_limit=5000))  # milliseconds
        for kind in ("serviceSession", "illegalState", "serverRuntime"):
            run_failing(server, kind)
        try:
            server.invoke("echo", "lone \udc00 surrogate")
        except ValueError as e:  # a KwServerIllegalArgumentException
            print(f"refused: {e}")
        call_from_threads(server, 4)
# [end:python-main]


if __name__ == "__main__":
    main()
