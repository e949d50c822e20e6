"""A monitored server's calls: names, states, waits, the exception queue."""

import unittest

import kwjniserver
import kwtest_support

setUpModule = kwtest_support.set_up_module
tearDownModule = kwtest_support.tear_down_module


class Monitored(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.enterClassContext(kwjniserver.Server("default", monitored=True))

    def test_names_states_and_waits(self):
        names = self.server.service_names()
        self.assertIn("echo", names)
        self.assertIn("fail", names)
        self.server.wait_for_initialization("echo")
        self.server.wait_for_initialization("echo", time_limit=10_000)
        self.assertEqual(self.server.service_state("echo"), "READY")
        self.server.reset_and_wait("echo")
        self.server.reset_and_wait("echo", time_limit=10_000)
        self.assertEqual(self.server.invoke("echo", "still"), ["still"])

    def test_exception_queue(self):
        while self.server.next_exception() is not None:
            pass
        with self.assertRaises(kwjniserver.KwServiceJavaException):
            self.server.invoke("fail", "service", "queued failure")
        queued = self.server.next_exception()
        self.assertIsInstance(queued, kwjniserver.KwServiceJavaException)
        self.assertEqual(queued.java_class, "com.corvellan.server.base.KwServiceException")
        self.assertIn("queued failure", queued.message)
        self.assertIsNone(self.server.next_exception())

    def test_unknown_and_refused(self):
        self.assertIsNone(self.server.service_state("kwtest-none"))
        with self.assertRaises(kwjniserver.KwServerIllegalArgumentException):
            self.server.reset_and_wait(None)

    def test_a_plain_server_refuses_them(self):
        with kwjniserver.Server("default") as plain:
            calls = [plain.service_names, lambda: plain.service_state("echo"),
                     lambda: plain.wait_for_initialization("echo"),
                     lambda: plain.reset_and_wait("echo"), plain.next_exception]
            for call in calls:
                with self.assertRaises(kwjniserver.KwServerIllegalArgumentException):
                    call()


if __name__ == "__main__":
    unittest.main()
