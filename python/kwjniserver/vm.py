"""The Java VM: its configuration before it exists, and threads kept
attached to it."""

import contextlib
import ctypes

from . import _native


@contextlib.contextmanager
def attached():
    """Keeps the calling thread attached to the VM for the block, which saves
    an attach and a detach in each call in it; blocks nest. The first one
    creates the VM as the first server would. An attached thread keeps the VM
    alive."""
    library = _native.library()
    error = ctypes.c_void_p()
    _native.check(_native.starting_vm(lambda: library.kw_thread_enter(ctypes.byref(error))), error)
    try:
        yield
    except BaseException:
        # The block's own exception is the one to report; a failed leave is
        # counted all the same.
        error = ctypes.c_void_p()
        if library.kw_thread_leave(ctypes.byref(error)) != 0:
            library.kw_error_free(error)
        raise
    error = ctypes.c_void_p()
    _native.check(library.kw_thread_leave(ctypes.byref(error)), error)
