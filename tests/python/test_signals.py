"""The program keeps its signals once the VM runs: Ctrl-C raises
KeyboardInterrupt and a handler set before the first server still runs
(the C interface makes its VM with -Xrs)."""

import os
import signal
import unittest

import kwjniserver


class Signals(unittest.TestCase):
    def test_the_program_keeps_its_signals(self):
        terminations = []
        signal.signal(signal.SIGTERM, lambda signum, frame: terminations.append(signum))
        kwjniserver.set_class_path(os.environ["KW_TEST_CLASS_PATH"].split(os.pathsep))
        # The first server makes the VM, after the handlers were set.
        with kwjniserver.Server("kwtest-plain") as server:
            self.assertEqual(server.invoke("echo", "before"), ["before"])
            self.assertIs(signal.getsignal(signal.SIGINT), signal.default_int_handler)
            with self.assertRaises(KeyboardInterrupt):
                signal.raise_signal(signal.SIGINT)
            signal.raise_signal(signal.SIGTERM)
            self.assertEqual(terminations, [signal.SIGTERM])
            # The server works on after both.
            self.assertEqual(server.invoke("echo", "after"), ["after"])


if __name__ == "__main__":
    unittest.main()
