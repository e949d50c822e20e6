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

    def test_timed_buffer_form_answers_as_the_untimed_one(self):
        # The stall service returns arguments that name no way of stalling.
        cases = [
            (3, 21, ("short", "", "a rather longer text")),
            (3, 10, ("short", "", "a rather longer text")),
            (1, 21, ("short", "x")),
            (0, 1, ("short",)),
            (3, 4, ("\u20acx", "ab\0c", "\U0001F600")),  # cuts at whole characters
            (2, 2, ("short", None)),  # a null result is ""
        ]
        for max_count, str_size, args in cases:
            with self.subTest(max_count=max_count, str_size=str_size, args=args):
                untimed = self.server.invoke_into("stall", *args, max_count=max_count,
                                                  str_size=str_size)
                self.assertEqual(self.server.invoke_into("stall", *args, max_count=max_count,
                                                         str_size=str_size, time_limit=10_000),
                                 untimed)
        self.assertEqual(self.server.invoke_into("stall", "\u20acx", max_count=1, str_size=4,
                                                 time_limit=10_000), (["\u20ac"], 1, 5, False))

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
