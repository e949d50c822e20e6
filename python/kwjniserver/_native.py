"""The C library: where it is, its prototypes, the VM's configuration, and the
text conversions every call shares."""

import ctypes
import os
import threading

from . import errors

LIBRARY_NAME = "libKwJniServer_linux_jdk12.so"
JAR_NAME = "KwDeploymentServer.jar"

_package_dir = os.path.dirname(os.path.abspath(__file__))

# Opaque handles travel as void pointers.
_server = ctypes.c_void_p
_error = ctypes.c_void_p
_error_out = ctypes.POINTER(ctypes.c_void_p)  # kw_error **
_strings = ctypes.POINTER(ctypes.c_char_p)  # char ** (NULL entries stay NULL)
_string_out = ctypes.POINTER(ctypes.c_void_p)  # char **, read before it is freed
_int_out = ctypes.POINTER(ctypes.c_int)
_text = ctypes.c_char_p
_int = ctypes.c_int
_long = ctypes.c_longlong

# Every function of the C interface, declared once: (result, arguments).
# Strings the library hands over are read as void pointers, so that they can
# be released after they are copied.
PROTOTYPES = {
    "kw_vm_set_class_path": (_int, [_text, _error_out]),
    "kw_vm_set_options": (_int, [_int, _strings, _error_out]),
    "kw_server_open": (_server, [_text, _error_out]),
    "kw_server_open_monitored": (_server, [_text, _error_out]),
    "kw_server_open_class": (_server, [_text, _text, _text, _error_out]),
    "kw_server_open_monitored_class": (_server, [_text, _text, _text, _error_out]),
    "kw_server_close": (None, [_server]),
    "kw_invoke": (_strings, [_server, _text, _text, _int, _strings, _int_out, _error_out]),
    "kw_results_free": (None, [_strings, _int]),
    "kw_invoke_buffer": (_int, [_server, _text, _text, _int, _strings, _int, _int,
                                ctypes.c_char_p, _int_out, _int_out, _error_out]),
    "kw_service_reset": (_int, [_server, _text, _error_out]),
    "kw_invoke_for": (_strings, [_server, _text, _text, _int, _strings, _long, _int_out,
                                 _error_out]),
    "kw_invoke_buffer_for": (_int, [_server, _text, _text, _int, _strings, _int, _int,
                                    ctypes.c_char_p, _int_out, _int_out, _long, _error_out]),
    "kw_service_reset_for": (_int, [_server, _text, _long, _error_out]),
    "kw_server_late_calls": (_int, [_server, _error_out]),
    "kw_server_set_late_call_limit": (_int, [_server, _int, _error_out]),
    "kw_system_property": (_int, [_server, _text, _string_out, _error_out]),
    "kw_system_properties": (ctypes.c_void_p, [_server, _error_out]),
    "kw_string_free": (None, [ctypes.c_void_p]),
    "kw_service_wait_initialization": (_int, [_server, _text, _error_out]),
    "kw_service_wait_initialization_for": (_int, [_server, _text, _long, _error_out]),
    "kw_service_reset_and_wait": (_int, [_server, _text, _error_out]),
    "kw_service_reset_and_wait_for": (_int, [_server, _text, _long, _error_out]),
    "kw_service_names": (_strings, [_server, _int_out, _error_out]),
    "kw_service_state": (_int, [_server, _text, _string_out, _error_out]),
    "kw_server_next_exception": (_int, [_server, _error_out, _error_out]),
    "kw_thread_enter": (_int, [_error_out]),
    "kw_thread_leave": (_int, [_error_out]),
    "kw_error_class": (ctypes.c_char_p, [_error]),
    "kw_error_is": (_int, [_error, _text]),
    "kw_error_java_class": (ctypes.c_char_p, [_error]),
    "kw_error_server_id": (ctypes.c_char_p, [_error]),
    "kw_error_service_id": (ctypes.c_char_p, [_error]),
    "kw_error_service_name": (ctypes.c_char_p, [_error]),
    "kw_error_client_context": (ctypes.c_char_p, [_error]),
    "kw_error_sources_cut": (_int, [_error]),
    "kw_error_message": (ctypes.c_char_p, [_error]),
    "kw_error_stack_trace": (ctypes.c_char_p, [_error]),
    "kw_error_source_count": (_int, [_error]),
    "kw_error_source_class": (ctypes.c_char_p, [_error, _int]),
    "kw_error_source_message": (ctypes.c_char_p, [_error, _int]),
    "kw_error_free": (None, [_error]),
}

_lock = threading.RLock()
_library = None
_library_path = None
_explicit_path = None
_vm_configured = False  # by the user, or by this package once
_vm_started = False
_default_jar = None


def _installed_layout():
    """The library and the jar of an installation, relative to the package
    (a file the installation writes); None in the source tree."""
    try:
        from . import _layout  # pylint: disable=import-outside-toplevel
    except ImportError:
        return None
    return (os.path.normpath(os.path.join(_package_dir, _layout.LIBRARY)),
            os.path.normpath(os.path.join(_package_dir, _layout.JAR)))


def _candidates():
    """Where the library may be, first choice first, each with the jar that
    goes with it (None: look beside the library)."""
    if _explicit_path is not None:
        yield _explicit_path, None
        return
    from_environment = os.environ.get("KWJNISERVER_LIBRARY")
    if from_environment:
        yield from_environment, None
        return
    layout = _installed_layout()
    if layout is not None:
        yield layout
        return
    # The source tree: python/kwjniserver beside the default build folder.
    yield os.path.join(_package_dir, "..", "..", "build", LIBRARY_NAME), None


def _jar_beside(library_path):
    """The bundled jar of a build folder (java/) or of an installation
    (../share/KwJniServer/) holding the library; None when there is none."""
    folder = os.path.dirname(os.path.abspath(library_path))
    for jar in (os.path.join(folder, "java", JAR_NAME),
                os.path.join(folder, "..", "share", "KwJniServer", JAR_NAME)):
        if os.path.isfile(jar):
            return os.path.normpath(jar)
    return None


def load(path=None):
    """Loads the library, from `path` when given (before any other use), else
    from KWJNISERVER_LIBRARY, the installation or the source tree's build/.
    Returns the path it was loaded from; loading again is a no-op."""
    global _library, _library_path, _explicit_path, _default_jar
    with _lock:
        if path is not None:
            path = os.fspath(path)
            if not isinstance(path, str):
                path = os.fsdecode(path)
        if _library is not None:
            if path is not None and os.path.abspath(path) != os.path.abspath(_library_path):
                raise RuntimeError(f"The library is already loaded from {_library_path}.")
            return _library_path
        if path is not None:
            _explicit_path = path
        tried = []
        for candidate, jar in _candidates():
            tried.append(candidate)
            try:
                library = ctypes.CDLL(candidate)
            except OSError as e:
                tried[-1] = f"{candidate} ({e})"
                continue
            for name, (result, arguments) in PROTOTYPES.items():
                try:
                    function = getattr(library, name)
                except AttributeError as e:
                    raise OSError(f"{candidate} has no function {name}: not the library "
                                  "of this package's version") from e
                function.restype = result
                function.argtypes = arguments
            _library, _library_path = library, candidate
            _default_jar = jar if jar is not None and os.path.isfile(jar) else _jar_beside(candidate)
            return candidate
        raise OSError(f"Cannot load {LIBRARY_NAME}; tried: {'; '.join(tried)}. Name it with "
                      "kwjniserver.load(path) or the environment variable KWJNISERVER_LIBRARY.")


def library():
    """The loaded library, loading it on first use."""
    if _library is None:
        load()
    return _library


def bundled_jar():
    """The bundled KwDeploymentServer.jar found with the library, or None."""
    library()
    return _default_jar


# --- Text --------------------------------------------------------------------------


def encode(value, what, allow_none=True):
    """A str or bytes as the library's UTF-8 (U+0000 as C0 80); None as NULL."""
    if value is None:
        if allow_none:
            return None
        raise TypeError(f"{what} must be str or bytes, not None")
    if isinstance(value, str):
        try:
            data = value.encode("utf-8")
        except UnicodeEncodeError as e:
            raise errors.KwServerIllegalArgumentException(
                f"{what} is not valid text: {e.reason} at index {e.start}.") from None
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    return data.replace(b"\0", b"\xc0\x80")


def decode(data):
    """The library's UTF-8 as str (C0 80 is U+0000); None stays None."""
    if data is None:
        return None
    return data.replace(b"\xc0\x80", b"\0").decode("utf-8", "replace")


def integer(value, what, bits=32):
    """An int that fits the C type; the library judges its value."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    value = value.__index__()
    low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    if not low <= value <= high:
        raise errors.KwServerIllegalArgumentException(
            f"{what} {value} is out of range ({low} to {high}).")
    return value


def take_string(pointer):
    """Copies and releases a string the library handed over."""
    if not pointer:
        return None
    try:
        return decode(ctypes.string_at(pointer))
    finally:
        _library.kw_string_free(pointer)


# --- Failures ----------------------------------------------------------------------


def take_error(error):
    """The exception of an error object, which is released."""
    return errors.from_error(_library, error)


def check(status, error):
    """Raises the failure behind a status of -1."""
    if status == -1:
        raise take_error(error)
    return status


# --- The VM ------------------------------------------------------------------------


def set_class_path(class_path):
    """The class path of the VM to create: a path, a list of paths, or None
    for the VM's own defaults. Must come before the first server."""
    if class_path is not None and not isinstance(class_path, (str, bytes)):
        if hasattr(class_path, "__fspath__"):
            class_path = os.fspath(class_path)
        else:
            class_path = os.pathsep.join(os.fsdecode(os.fspath(p)) for p in class_path)
    global _vm_configured
    with _lock:
        error = ctypes.c_void_p()
        check(library().kw_vm_set_class_path(encode(class_path, "class_path"),
                                             ctypes.byref(error)), error)
        _vm_configured = True


def set_vm_options(options):
    """The VM's options ("-Xmx64m", "-Djava.class.path=..."). Must come
    before the first server."""
    if isinstance(options, (str, bytes)):
        raise TypeError("options must be a list of str, not a single string")
    encoded = [encode(option, f"option {i}", allow_none=False) for i, option in enumerate(options)]
    global _vm_configured
    with _lock:
        error = ctypes.c_void_p()
        argv = (ctypes.c_char_p * max(1, len(encoded)))(*encoded)
        check(library().kw_vm_set_options(len(encoded), argv, ctypes.byref(error)), error)
        _vm_configured = True


def starting_vm(call):
    """Runs a call that may create the VM: the first one with the bundled
    jar as the class path when the user configured none, and with the VM's
    configuration held still meanwhile."""
    global _vm_configured, _vm_started
    if _vm_started:
        return call()
    with _lock:
        if not _vm_configured and bundled_jar() is not None:
            error = ctypes.c_void_p()
            # Fails once a VM exists, which then needs no class path.
            if _library.kw_vm_set_class_path(encode(_default_jar, "jar"), ctypes.byref(error)) != 0:
                _library.kw_error_free(error)
        _vm_configured = True
        result = call()
        _vm_started = True
        return result


def arguments(args):
    """argc and argv for a call's arguments (None is Java's null)."""
    encoded = [encode(arg, f"argument {i}") for i, arg in enumerate(args)]
    argv = (ctypes.c_char_p * max(1, len(encoded)))(*encoded)
    return len(encoded), argv
