"""Java services of the KwJniServer deployment server from Python: string
arguments in, string results out, Java failures raised as exceptions.

    import kwjniserver
    with kwjniserver.Server("default") as server:
        server.invoke("upper", "hello")  # ['HELLO']

The library libKwJniServer_linux_jdk12.so is found through kwjniserver.load(path),
the environment variable KWJNISERVER_LIBRARY, the installation, or the source
tree's build/ folder, in that order; the bundled KwDeploymentServer.jar beside
it becomes the VM's class path unless set_class_path or set_vm_options set one.
"""

from ._native import bundled_jar, load, set_class_path, set_vm_options
from .errors import (KwJavaException, KwLocalServerJavaException,
                     KwLocalServerJavaRuntimeException, KwServerException,
                     KwServerIllegalArgumentException, KwServerJavaException,
                     KwServerJavaRuntimeException, KwServerJniClassCastException,
                     KwServerJniSupportException, KwServerTimeoutException,
                     KwServiceJavaException, KwServiceJavaRuntimeException,
                     KwServiceSessionJavaException, KwServiceSessionJavaRuntimeException)
from .server import Server
from .vm import attached

__all__ = [
    "Server", "attached", "bundled_jar", "load", "set_class_path", "set_vm_options",
    "KwServerException", "KwServerJniSupportException", "KwServerIllegalArgumentException",
    "KwServerJniClassCastException", "KwServerTimeoutException", "KwJavaException",
    "KwServerJavaException", "KwLocalServerJavaException", "KwServiceJavaException",
    "KwServiceSessionJavaException", "KwServerJavaRuntimeException",
    "KwLocalServerJavaRuntimeException", "KwServiceJavaRuntimeException",
    "KwServiceSessionJavaRuntimeException",
]
