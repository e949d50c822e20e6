"""A server of the Java deployment server, and the calls it answers."""

import contextlib
import ctypes
import threading

from . import _native
from . import errors
from ._native import check, encode, integer


def _time_limit(time_limit):
    return None if time_limit is None else integer(time_limit, "time_limit", bits=64)


class Server:
    """A Java invocation server of the named configuration (such as
    "default"); monitored=True also answers the monitoring calls. Any thread
    may use it, several at once. Close it, or use it in a `with` block."""

    def __init__(self, configuration, *, monitored=False, server_class=None, factory=None):
        library = _native.library()
        config = encode(configuration, "configuration")
        error = ctypes.c_void_p()
        if server_class is None and factory is None:
            opener = library.kw_server_open_monitored if monitored else library.kw_server_open
            call = lambda: opener(config, ctypes.byref(error))  # noqa: E731
        else:
            opener = (library.kw_server_open_monitored_class if monitored
                      else library.kw_server_open_class)
            cls, fac = encode(server_class, "server_class"), encode(factory, "factory")
            call = lambda: opener(config, cls, fac, ctypes.byref(error))  # noqa: E731
        handle = _native.starting_vm(call)
        if not handle:
            raise _native.take_error(error)
        self._handle = handle
        self.configuration = configuration
        self.monitored = bool(monitored)
        # Calls in flight: close() must not race with them, so the last one
        # to return closes a server that close() found in use.
        self._guard = threading.Lock()
        self._calls = 0
        self._closing = False

    # --- Lifetime ---------------------------------------------------------------

    def close(self):
        """Shuts the Java server down; again is a no-op. Returns at once: a
        call still running on another thread keeps the server until it
        returns, and late calls end in the background."""
        with self._guard:
            if self._closing:
                return
            self._closing = True
            handle = self._handle if self._calls == 0 else None
        if handle is not None:
            _native.library().kw_server_close(handle)

    @property
    def closed(self):
        return self._closing

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self._closing else "open"
        kind = "monitored " if self.monitored else ""
        return f"<kwjniserver.Server {kind}{self.configuration!r} {state}>"

    @contextlib.contextmanager
    def _using(self):
        with self._guard:
            if self._closing:
                raise errors.KwServerIllegalArgumentException("The server is closed.")
            self._calls += 1
        try:
            yield self._handle
        finally:
            with self._guard:
                self._calls -= 1
                last = self._closing and self._calls == 0
            if last:
                _native.library().kw_server_close(self._handle)

    # --- Services ---------------------------------------------------------------

    def invoke(self, service, *args, context=None, time_limit=None):
        """The service's results as a list of str (None for a null one).
        An argument None is Java's null; time_limit is in milliseconds."""
        library = _native.library()
        name, ctx = encode(service, "service"), encode(context, "context")
        argc, argv = _native.arguments(args)
        limit = _time_limit(time_limit)
        count, error = ctypes.c_int(), ctypes.c_void_p()
        with self._using() as handle:
            if limit is None:
                results = library.kw_invoke(handle, name, ctx, argc, argv, ctypes.byref(count),
                                            ctypes.byref(error))
            else:
                results = library.kw_invoke_for(handle, name, ctx, argc, argv, limit,
                                                ctypes.byref(count), ctypes.byref(error))
        if not results:
            raise _native.take_error(error)
        return _take_results(library, results, count.value)

    def invoke_into(self, service, *args, max_count, str_size, context=None, time_limit=None):
        """The buffer form: up to max_count results, each cut at a whole
        character to fit str_size bytes with its terminator (a null one is
        ""). Returns (strings, count, max_str_size, whole): the strings
        copied, the number of results (also beyond max_count), the slot size
        the longest copied one needs whole, and whether every result was
        copied whole."""
        library = _native.library()
        name, ctx = encode(service, "service"), encode(context, "context")
        argc, argv = _native.arguments(args)
        limit = _time_limit(time_limit)
        max_count, str_size = integer(max_count, "max_count"), integer(str_size, "str_size")
        # The library refuses a negative count or a size below 1.
        buffer = ctypes.create_string_buffer(max(1, max_count * str_size))
        count, longest, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_void_p()
        with self._using() as handle:
            if limit is None:
                status = library.kw_invoke_buffer(handle, name, ctx, argc, argv, max_count,
                                                  str_size, buffer, ctypes.byref(count),
                                                  ctypes.byref(longest), ctypes.byref(error))
            else:
                status = library.kw_invoke_buffer_for(handle, name, ctx, argc, argv, max_count,
                                                      str_size, buffer, ctypes.byref(count),
                                                      ctypes.byref(longest), limit,
                                                      ctypes.byref(error))
        check(status, error)
        raw = buffer.raw
        strings = []
        for i in range(min(count.value, max_count)):
            slot = raw[i * str_size:(i + 1) * str_size]
            strings.append(_native.decode(slot.split(b"\0", 1)[0]))
        return strings, count.value, longest.value, status == 1

    def reset(self, service, time_limit=None):
        """Resets a service."""
        library = _native.library()
        name, limit, error = encode(service, "service"), _time_limit(time_limit), ctypes.c_void_p()
        with self._using() as handle:
            if limit is None:
                status = library.kw_service_reset(handle, name, ctypes.byref(error))
            else:
                status = library.kw_service_reset_for(handle, name, limit, ctypes.byref(error))
        check(status, error)

    @property
    def late_calls(self):
        """The number of timed calls that ran out of time and still run."""
        library, error = _native.library(), ctypes.c_void_p()
        with self._using() as handle:
            return check(library.kw_server_late_calls(handle, ctypes.byref(error)), error)

    def set_late_call_limit(self, limit):
        """The cap of late calls (16 until set; at least 1): past it a timed
        call fails at once."""
        library, error = _native.library(), ctypes.c_void_p()
        limit = integer(limit, "limit")
        with self._using() as handle:
            check(library.kw_server_set_late_call_limit(handle, limit, ctypes.byref(error)), error)

    # --- System properties ------------------------------------------------------

    def system_property(self, name):
        """A system property of the VM, or None when it is not set."""
        library, error, value = _native.library(), ctypes.c_void_p(), ctypes.c_void_p()
        key = encode(name, "name")
        with self._using() as handle:
            status = library.kw_system_property(handle, key, ctypes.byref(value),
                                                ctypes.byref(error))
        check(status, error)
        return _native.take_string(value)

    def system_properties(self):
        """Every system property of the VM, as a dict. The library lists
        them as name=value lines, in which a value may hold a line feed: each
        name listed is read back on its own, so that its value is exact."""
        library, error = _native.library(), ctypes.c_void_p()
        with self._using() as handle:
            listing = library.kw_system_properties(handle, ctypes.byref(error))
        if not listing:
            raise _native.take_error(error)
        text = _native.take_string(listing)
        names = [line.split("=", 1)[0] for line in text.split("\n") if "=" in line]
        properties = {}
        from .vm import attached  # pylint: disable=import-outside-toplevel

        with attached():
            for name in dict.fromkeys(names):
                value = self.system_property(name)
                if value is not None:
                    properties[name] = value
        return properties

    # --- Monitored servers ------------------------------------------------------

    def wait_for_initialization(self, service, time_limit=None):
        """Waits until the service has initialised (monitored servers)."""
        self._monitored_wait("kw_service_wait_initialization", service, time_limit)

    def reset_and_wait(self, service, time_limit=None):
        """Resets the service and waits until that is done (monitored
        servers)."""
        self._monitored_wait("kw_service_reset_and_wait", service, time_limit)

    def _monitored_wait(self, function, service, time_limit):
        library, error = _native.library(), ctypes.c_void_p()
        name, limit = encode(service, "service"), _time_limit(time_limit)
        with self._using() as handle:
            if limit is None:
                status = getattr(library, function)(handle, name, ctypes.byref(error))
            else:
                status = getattr(library, function + "_for")(handle, name, limit,
                                                             ctypes.byref(error))
        check(status, error)

    def service_names(self):
        """The names of the server's services (monitored servers)."""
        library, count, error = _native.library(), ctypes.c_int(), ctypes.c_void_p()
        with self._using() as handle:
            names = library.kw_service_names(handle, ctypes.byref(count), ctypes.byref(error))
        if not names:
            raise _native.take_error(error)
        return _take_results(library, names, count.value)

    def service_state(self, service):
        """The service's state, such as "READY", or None when the server
        gives none (monitored servers)."""
        library, error, state = _native.library(), ctypes.c_void_p(), ctypes.c_void_p()
        name = encode(service, "service")
        with self._using() as handle:
            status = library.kw_service_state(handle, name, ctypes.byref(state),
                                              ctypes.byref(error))
        check(status, error)
        return _native.take_string(state)

    def next_exception(self):
        """The next failure of the server's queue of the exceptions its
        services raised, as an exception object (not raised), or None when
        the queue is empty (monitored servers)."""
        library, error, queued = _native.library(), ctypes.c_void_p(), ctypes.c_void_p()
        with self._using() as handle:
            status = library.kw_server_next_exception(handle, ctypes.byref(queued),
                                                      ctypes.byref(error))
        check(status, error)
        return _native.take_error(queued) if status == 1 else None


def _take_results(library, results, count):
    """Copies and releases a result string array."""
    try:
        return [_native.decode(results[i]) for i in range(count)]
    finally:
        library.kw_results_free(results, count)
