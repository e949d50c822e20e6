"""Calls to services: results, null, text both ways, the buffer form, system
properties, closing, and the arguments refused before or by the library."""

import unittest

import kwjniserver
import kwtest_support

setUpModule = kwtest_support.set_up_module
tearDownModule = kwtest_support.tear_down_module


class Results(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.enterClassContext(kwjniserver.Server("kwtest-plain"))

    def test_results_and_nulls(self):
        cases = [
            ("echo", ("a", None, ""), ["a", None, ""]),
            ("upper", ("hello", "wörld"), ["HELLO", "WÖRLD"]),
            ("withNulls", (), ["first", None, "third"]),
            ("empty", (), []),
            ("context", (), [None]),
        ]
        for service, args, expected in cases:
            with self.subTest(service=service):
                self.assertEqual(self.server.invoke(service, *args), expected)

    def test_text_round_trip(self):
        # U+0000 travels as C0 80 and comes back; bytes go as UTF-8.
        texts = ["grüße 😀", "nul\0inside", "\u00e9"]
        self.assertEqual(self.server.invoke("echo", *texts), texts)
        self.assertEqual(self.server.invoke("echo", "grüße".encode()), ["grüße"])
        self.assertEqual(self.server.invoke("echo", b"\xc3\xa9"), ["é"])

    def test_context(self):
        self.assertEqual(self.server.invoke("context", context="desk-3"), ["desk-3"])
        self.assertEqual(self.server.invoke("context", context="désk"), ["désk"])

    def test_buffer_form(self):
        args = ("short", "", "a rather longer text")
        cases = [
            # max_count, str_size: strings, count, max_str_size, whole
            # (max_str_size measures the copied results alone)
            (3, 21, (["short", "", "a rather longer text"], 3, 21, True)),
            (3, 10, (["short", "", "a rather "], 3, 21, False)),
            (1, 21, (["short"], 3, 6, False)),
            (0, 1, ([], 3, 1, False)),
        ]
        for max_count, str_size, expected in cases:
            with self.subTest(max_count=max_count, str_size=str_size):
                self.assertEqual(self.server.invoke_into("echo", *args, max_count=max_count,
                                                         str_size=str_size), expected)
        # A cut falls at a whole character: "ü" is two bytes.
        self.assertEqual(self.server.invoke_into("echo", "aü", max_count=1, str_size=3),
                         (["a"], 1, 4, False))

    def test_system_properties(self):
        properties = self.server.system_properties()
        self.assertEqual(properties["java.version"], self.server.system_property("java.version"))
        self.assertEqual(properties["line.separator"], "\n")  # a value that is a line feed
        self.assertIn("KwDeploymentServer.jar", properties["java.class.path"])
        self.assertIsNone(self.server.system_property("kwtest.not.set"))

    def test_late_call_limit(self):
        self.assertEqual(self.server.late_calls, 0)
        self.server.set_late_call_limit(4)
        with self.assertRaises(ValueError):
            self.server.set_late_call_limit(0)


class Refused(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.enterClassContext(kwjniserver.Server("kwtest-plain"))

    def test_refused_before_the_call(self):
        cases = [
            (TypeError, lambda: self.server.invoke("echo", 12)),
            (TypeError, lambda: self.server.invoke(3)),
            (TypeError, lambda: self.server.invoke("echo", time_limit=1.5)),
            (kwjniserver.KwServerIllegalArgumentException,
             lambda: self.server.invoke("echo", "lone \udc80 surrogate")),
            (kwjniserver.KwServerIllegalArgumentException,
             lambda: self.server.invoke("echo", context="\ud800")),
            (kwjniserver.KwServerIllegalArgumentException,
             lambda: self.server.invoke_into("echo", max_count=1 << 40, str_size=1)),
            (kwjniserver.KwServerIllegalArgumentException,
             lambda: self.server.invoke("echo", time_limit=1 << 70)),
        ]
        for expected, call in cases:
            with self.subTest(expected=expected.__name__):
                with self.assertRaises(expected):
                    call()

    def test_refused_by_the_library(self):
        cases = [
            ("a NULL service", lambda: self.server.invoke(None), "service name is NULL"),
            ("bad UTF-8", lambda: self.server.invoke("echo", b"\xff"), "Invalid UTF-8"),
            ("a negative count", lambda: self.server.invoke_into("echo", max_count=-1, str_size=4),
             ""),
            ("a zero time limit", lambda: self.server.invoke("echo", time_limit=0), ""),
            ("monitoring a plain server", lambda: self.server.service_names(), ""),
        ]
        for what, call, text in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError) as caught:
                    call()
                e = caught.exception
                self.assertIsInstance(e, kwjniserver.KwServerIllegalArgumentException)
                self.assertEqual(e.native_class, "KwServerIllegalArgumentException")
                self.assertIsNone(e.java_class)
                self.assertIn(text, e.message)

    def test_server_class(self):
        with kwjniserver.Server("kwtest-plain",
                                server_class="com/corvellan/server/deploy/KwInvocationServer") as server:
            self.assertEqual(server.invoke("echo", "own class"), ["own class"])
        with self.assertRaises(kwjniserver.KwServerJniSupportException) as caught:
            kwjniserver.Server("kwtest-plain", server_class="kwtest/NoSuchServer", factory="make")
        self.assertIn("kwtest", caught.exception.message)

    def test_unknown_configuration(self):
        with self.assertRaises(kwjniserver.KwServerException) as caught:
            kwjniserver.Server("kwtest-no-such-configuration")
        self.assertIn("kwtest-no-such-configuration", str(caught.exception))


class Closing(unittest.TestCase):
    def test_close_is_idempotent_and_final(self):
        with kwjniserver.Server("default") as server:
            self.assertEqual(server.invoke("echo", "x"), ["x"])
        self.assertTrue(server.closed)
        server.close()
        with self.assertRaises(kwjniserver.KwServerIllegalArgumentException):
            server.invoke("echo", "x")


if __name__ == "__main__":
    unittest.main()
