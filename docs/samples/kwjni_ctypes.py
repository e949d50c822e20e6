#!/usr/bin/env python3
# The C interface from Python, with the standard library's ctypes alone: the
# bundled server's echo service and a failure.
#
# Run as: kwjni_ctypes.py /path/to/libKwJniServer_linux_jdk12.so /path/to/KwDeploymentServer.jar

import ctypes
import sys

# [snippet:ctypes-declare]
error_p = ctypes.POINTER(ctypes.c_void_p)  # kw_error **
results_p = ctypes.POINTER(ctypes.c_char_p)  # char **


def declare(library):
    """The argument and result types of the functions used here."""
    functions = {
        "kw_vm_set_class_path": (ctypes.c_int, [ctypes.c_char_p, error_p]),
        "kw_server_open": (ctypes.c_void_p, [ctypes.c_char_p, error_p]),
        "kw_server_close": (None, [ctypes.c_void_p]),
        "kw_invoke": (results_p, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                                  ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_int),
                                  error_p]),
        "kw_results_free": (None, [results_p, ctypes.c_int]),
        "kw_error_class": (ctypes.c_char_p, [ctypes.c_void_p]),
        "kw_error_message": (ctypes.c_char_p, [ctypes.c_void_p]),
        "kw_error_free": (None, [ctypes.c_void_p]),
    }
    for name, (result, arguments) in functions.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
# [end:ctypes-declare]


# [snippet:ctypes-invoke]
class KwError(Exception):
    """A failure, with the texts of its error object (released here)."""

    def __init__(self, library, error):
        self.native_class = library.kw_error_class(error).decode()
        self.message = (library.kw_error_message(error) or b"").decode()
        library.kw_error_free(error)
        super().__init__(f"{self.native_class}: {self.message}")


def invoke(library, server, service, *args):
    """The service's results as a list of str (None for a null one)."""
    argv = (ctypes.c_char_p * len(args))(*(arg.encode() for arg in args))
    count = ctypes.c_int()
    error = ctypes.c_void_p()
    results = library.kw_invoke(server, service.encode(), None, len(args), argv,
                                ctypes.byref(count), ctypes.byref(error))
    if not results:
        raise KwError(library, error)
    try:
        return [None if results[i] is None else results[i].decode() for i in range(count.value)]
    finally:
        library.kw_results_free(results, count)
# [end:ctypes-invoke]


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} LIBRARY KwDeploymentServer.jar")
    library = ctypes.CDLL(sys.argv[1])
    declare(library)
    error = ctypes.c_void_p()
    if library.kw_vm_set_class_path(sys.argv[2].encode(), ctypes.byref(error)) != 0:
        raise KwError(library, error)
    server = library.kw_server_open(b"default", ctypes.byref(error))
    if not server:
        raise KwError(library, error)
    out = sys.stdout.buffer  # UTF-8 whatever the locale
    try:
        for result in invoke(library, server, "echo", "hello", "w\u00f6rld \U0001F600"):
            out.write(f"echo: {result}\n".encode())
        try:
            invoke(library, server, "fail", "illegalState", "boom")
        except KwError as e:
            out.write(f"fail: {e}\n".encode())
    finally:
        library.kw_server_close(server)


if __name__ == "__main__":
    main()
