"""What the test modules share: the fixtures' class path and a VM kept alive
for the module's whole life.

Each module runs in a process of its own (ctest), with the package on
PYTHONPATH, KWJNISERVER_LIBRARY naming the build's library and
KW_TEST_CLASS_PATH the bundled jar and the test fixtures' jar.
"""

import contextlib
import os

import kwjniserver

_module_vm = contextlib.ExitStack()


def set_up_module():
    """The fixtures on the class path, and this thread entered until the
    module ends: a VM closed with its last server cannot be made again in the
    process, and an entered thread keeps it alive."""
    kwjniserver.set_class_path(os.environ["KW_TEST_CLASS_PATH"].split(os.pathsep))
    _module_vm.enter_context(kwjniserver.attached())


def tear_down_module():
    _module_vm.close()
