"""Finding the library and the bundled jar: this module configures no class
path, so the package sets the jar it found beside the library."""

import os
import unittest

import kwjniserver

LIBRARY = os.environ["KWJNISERVER_LIBRARY"]


class Loading(unittest.TestCase):
    def test_load_and_the_bundled_jar(self):
        # A path that does not load is reported with what was tried; the
        # next load may name another.
        with self.assertRaises(OSError) as caught:
            kwjniserver.load("/nonexistent/libKwJniServer_linux_jdk12.so")
        self.assertIn("/nonexistent/libKwJniServer_linux_jdk12.so", str(caught.exception))
        self.assertIn("KWJNISERVER_LIBRARY", str(caught.exception))
        self.assertEqual(kwjniserver.load(LIBRARY), LIBRARY)
        self.assertEqual(kwjniserver.load(), LIBRARY)
        with self.assertRaises(RuntimeError):
            kwjniserver.load("/elsewhere/libKwJniServer_linux_jdk12.so")

        # Input refused before the library sees it configures nothing.
        cases = [
            (TypeError, lambda: kwjniserver.set_vm_options("-Xmx64m")),
            (TypeError, lambda: kwjniserver.set_vm_options([None])),
            (kwjniserver.KwServerIllegalArgumentException,
             lambda: kwjniserver.set_vm_options(["-Dx=\udc00"])),
            (TypeError, lambda: kwjniserver.Server(42)),
        ]
        for expected, call in cases:
            with self.subTest(expected=expected.__name__):
                with self.assertRaises(expected):
                    call()

        jar = kwjniserver.bundled_jar()
        self.assertEqual(os.path.basename(jar), "KwDeploymentServer.jar")
        self.assertTrue(os.path.isfile(jar))
        with kwjniserver.attached():
            with kwjniserver.Server("default") as server:
                self.assertEqual(server.system_property("java.class.path"), jar)
                self.assertEqual(server.invoke("upper", "found"), ["FOUND"])
            # Once the VM exists it cannot be configured again.
            with self.assertRaises(kwjniserver.KwServerException) as caught:
                kwjniserver.set_class_path(jar)
            self.assertIn("already been initialized", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
