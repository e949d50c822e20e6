"""The exceptions: one class per native class of the library, in the same
tree, each holding the texts of the error object it was made from."""


class KwServerException(Exception):
    """Every failure the library reports.

    native_class: the library's name of the failure (kw_error_class), which
        may be more specific than this class when the package does not know
        it; java_class: the dotted Java class of a Java failure, else None;
    message: the message; stack_trace: the Java stack trace, or None;
    sources: (class, message) of each source throwable, the nearest first.
    """

    def __init__(self, message=None, *, native_class=None, java_class=None, stack_trace=None,
                 sources=()):
        super().__init__(message)
        self.native_class = native_class or type(self).__name__
        self.java_class = java_class
        self.message = message
        self.stack_trace = stack_trace
        self.sources = list(sources)

    def __str__(self):
        return self.message if self.message is not None else self.native_class

    def __reduce__(self):
        return (_rebuild, (type(self), self.message, self.native_class, self.java_class,
                           self.stack_trace, self.sources))


def _rebuild(cls, message, native_class, java_class, stack_trace, sources):
    return cls(message, native_class=native_class, java_class=java_class,
               stack_trace=stack_trace, sources=sources)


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


def class_for(native_class, java_class):
    """The class of a native name; for a name this package does not know, a
    Java failure is a KwJavaException, the library's own a
    KwServerJniSupportException when its name says Kw...Exception, anything
    else (such as a C++ runtime failure, "std::bad_alloc") a
    KwServerException."""
    cls = CLASSES.get(native_class)
    if cls is not None:
        return cls
    if java_class is not None:
        return KwJavaException
    if native_class and native_class.startswith("KwServer") and native_class.endswith("Exception"):
        return KwServerJniSupportException
    return KwServerException


def from_error(library, error):
    """The exception of a kw_error (a void pointer), which is released."""
    from ._native import decode  # pylint: disable=import-outside-toplevel

    if not error:
        return KwServerException("The library reported a failure without an error object.")
    try:
        native_class = decode(library.kw_error_class(error))
        java_class = decode(library.kw_error_java_class(error))
        sources = [(decode(library.kw_error_source_class(error, i)),
                    decode(library.kw_error_source_message(error, i)))
                   for i in range(max(0, library.kw_error_source_count(error)))]
        return class_for(native_class, java_class)(
            decode(library.kw_error_message(error)), native_class=native_class,
            java_class=java_class, stack_trace=decode(library.kw_error_stack_trace(error)),
            sources=sources)
    finally:
        library.kw_error_free(error)
