"""The exceptions: one class per native class of the library, in the same
tree, each holding the texts of the error object it was made from."""


class KwServerException(Exception):
    """Every failure the library reports.

    native_class: the library's name of the failure (kw_error_class), which
        may be more specific than this class when the package does not know
        it; java_class: the dotted Java class of a Java failure, else None;
    message: the message; stack_trace: the Java stack trace, or None;
    sources: (class, message) of each source throwable, the nearest first;
    sources_cut: whether those are not the whole chain;
    server_id, service_id, service_name, client_context: the identifiers of
        a Java failure whose Java class has them, else None.
    """

    def __init__(self, message=None, *, native_class=None, java_class=None, stack_trace=None,
                 sources=(), sources_cut=False, server_id=None, service_id=None,
                 service_name=None, client_context=None):
        super().__init__(message)
        self.native_class = native_class or type(self).__name__
        self.java_class = java_class
        self.message = message
        self.stack_trace = stack_trace
        self.sources = list(sources)
        self.sources_cut = bool(sources_cut)
        self.server_id = server_id
        self.service_id = service_id
        self.service_name = service_name
        self.client_context = client_context

    def __str__(self):
        return self.message if self.message is not None else self.native_class

    def __reduce__(self):
        return (_rebuild, (type(self), self.message, {name: getattr(self, name) for name in _TEXTS}))


_TEXTS = ("native_class", "java_class", "stack_trace", "sources", "sources_cut", "server_id",
          "service_id", "service_name", "client_context")


def _rebuild(cls, message, texts):
    return cls(message, **texts)


class KwServerJniSupportException(KwServerException):
    """A failure of the native side: the VM, attaching, a lookup."""


class KwServerIllegalArgumentException(KwServerJniSupportException, ValueError):
    """An argument the library (or this package) refuses."""


class KwServerJniClassCastException(KwServerJniSupportException):
    """A Java value of the wrong class."""


class KwServerTimeoutException(KwServerJniSupportException, TimeoutError):
    """A timed call that ran out of time."""


class KwJavaException(KwServerException):
    """Any Java throwable."""


class KwServerJavaException(KwJavaException):
    """com.corvellan.server.base.KwServerException"""


class KwLocalServerJavaException(KwServerJavaException):
    """com.corvellan.server.local.KwLocalServerException"""


class KwServiceJavaException(KwServerJavaException):
    """com.corvellan.server.base.KwServiceException"""


class KwServiceSessionJavaException(KwServiceJavaException):
    """com.corvellan.server.base.KwServiceSessionException"""


class KwServerJavaRuntimeException(KwJavaException):
    """com.corvellan.server.base.KwServerRuntimeException"""


class KwLocalServerJavaRuntimeException(KwServerJavaRuntimeException):
    """com.corvellan.server.local.KwLocalServerRuntimeException"""


class KwServiceJavaRuntimeException(KwServerJavaRuntimeException):
    """com.corvellan.server.base.KwServiceRuntimeException"""


class KwServiceSessionJavaRuntimeException(KwServiceJavaRuntimeException):
    """com.corvellan.server.base.KwServiceSessionRuntimeException"""


CLASSES = {cls.__name__: cls for cls in (
    KwServerException, KwServerJniSupportException, KwServerIllegalArgumentException,
    KwServerJniClassCastException, KwServerTimeoutException, KwJavaException,
    KwServerJavaException, KwLocalServerJavaException, KwServiceJavaException,
    KwServiceSessionJavaException, KwServerJavaRuntimeException,
    KwLocalServerJavaRuntimeException, KwServiceJavaRuntimeException,
    KwServiceSessionJavaRuntimeException)}


# The most specific first, for the nearest known base of a class name the
# package does not know.
_DEEPEST_FIRST = sorted(CLASSES.values(), key=lambda cls: -len(cls.__mro__))


def class_for(native_class, is_a=lambda name: False):
    """The class of a native name; for a name this package does not know,
    the most specific known class that is_a(name) answers for (the
    library's kw_error_is), else KwServerException (such as for a C++
    runtime failure, "std::bad_alloc")."""
    cls = CLASSES.get(native_class)
    if cls is not None:
        return cls
    for known in _DEEPEST_FIRST:
        if is_a(known.__name__):
            return known
    return KwServerException


def from_error(library, error):
    """The exception of a kw_error (a void pointer), which is released."""
    from ._native import decode  # pylint: disable=import-outside-toplevel

    if not error:
        return KwServerException("The library reported a failure without an error object.")
    try:
        native_class = decode(library.kw_error_class(error))
        sources = [(decode(library.kw_error_source_class(error, i)),
                    decode(library.kw_error_source_message(error, i)))
                   for i in range(max(0, library.kw_error_source_count(error)))]
        cls = class_for(native_class,
                        lambda name: library.kw_error_is(error, name.encode()) == 1)
        return cls(decode(library.kw_error_message(error)), native_class=native_class,
                   java_class=decode(library.kw_error_java_class(error)),
                   stack_trace=decode(library.kw_error_stack_trace(error)), sources=sources,
                   sources_cut=library.kw_error_sources_cut(error) == 1,
                   server_id=decode(library.kw_error_server_id(error)),
                   service_id=decode(library.kw_error_service_id(error)),
                   service_name=decode(library.kw_error_service_name(error)),
                   client_context=decode(library.kw_error_client_context(error)))
    finally:
        library.kw_error_free(error)
