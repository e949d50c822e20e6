"""Calls with a time limit, late calls and their cap, and closing a server
while a call runs on another thread."""

import threading
import unittest

import kwjniserver
import kwtest_support

setUpModule = kwtest_support.set_up_module
tearDownModule = kwtest_support.tear_down_module


class TimedCalls(unittest.TestCase):
    def setUp(self):
        self.server = self.enterContext(kwjniserver.Server("kwtest-timed"))
        self.addCleanup(self.release_stalls)

    def release_stalls(self):
        # Every stall ended before the next test starts.
        self.server.invoke("stallControl", "release")
        self.assertEqual(self.server.invoke("stallControl", "awaitIdle", "10000"), ["0"])

    def test_in_time(self):
        self.assertEqual(self.server.invoke("stall", "nap", "10", time_limit=10_000), ["slept"])
        self.assertEqual(self.server.invoke_into("stall", "nap", "10", max_count=1, str_size=8,
                                                 time_limit=10_000), (["slept"], 1, 6, True))
        self.server.reset("stall", time_limit=10_000)
        self.server.reset("stall")

    def test_out_of_time(self):
        calls = [
            ("invoke", lambda: self.server.invoke("stall", "sleep", time_limit=100)),
            ("invoke_into", lambda: self.server.invoke_into("stall", "sleep", max_count=1,
                                                            str_size=8, time_limit=100)),
        ]
        for what, call in calls:
            with self.subTest(what):
                with self.assertRaises(TimeoutError) as caught:
                    call()
                e = caught.exception
                self.assertIsInstance(e, kwjniserver.KwServerTimeoutException)
                self.assertEqual(e.message, "Timed out after 100 ms invoking the service stall.")

    def test_late_call_cap(self):
        self.server.set_late_call_limit(1)
        with self.assertRaises(kwjniserver.KwServerTimeoutException):
            self.server.invoke("stall", "spin", time_limit=50)  # ignores the interrupt
        self.assertEqual(self.server.late_calls, 1)
        with self.assertRaises(kwjniserver.KwServerException) as caught:
            self.server.invoke("stall", "nap", "1", time_limit=10_000)
        self.assertNotIsInstance(caught.exception, kwjniserver.KwJavaException)
        self.assertEqual(self.server.invoke("stallControl", "running"), ["1"])
        # Untimed calls are not capped.
        self.assertEqual(self.server.invoke("stall", "nap", "1"), ["slept"])


class ClosingDuringACall(unittest.TestCase):
    def test_the_call_in_flight_keeps_the_server(self):
        control = self.enterContext(kwjniserver.Server("kwtest-timed"))
        server = kwjniserver.Server("kwtest-timed")
        results = []
        worker = threading.Thread(target=lambda: results.append(server.invoke("stall", "monitor")))
        worker.start()
        self.assertEqual(control.invoke("stallControl", "awaitRunning", "1", "10000"), ["1"])
        server.close()  # returns at once; the call keeps the server
        self.assertTrue(server.closed)
        with self.assertRaises(kwjniserver.KwServerIllegalArgumentException):
            server.invoke("stall", "x")
        control.invoke("stallControl", "release")
        worker.join()
        self.assertEqual(len(results), 1)


if __name__ == "__main__":
    unittest.main()
