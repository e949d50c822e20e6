"""Failures as exceptions: the class tree, the texts of the error object, and
the mapping of the library's class names."""

import pickle
import unittest

import kwjniserver
from kwjniserver import errors
import kwtest_support

setUpModule = kwtest_support.set_up_module
tearDownModule = kwtest_support.tear_down_module

BASE = "com.corvellan.server.base."
LOCAL = "com.corvellan.server.local."


class Tree(unittest.TestCase):
    def test_classes_and_bases(self):
        k = kwjniserver
        cases = [
            (k.KwServerException, Exception),
            (k.KwServerJniSupportException, k.KwServerException),
            (k.KwServerIllegalArgumentException, k.KwServerJniSupportException),
            (k.KwServerIllegalArgumentException, ValueError),
            (k.KwServerJniClassCastException, k.KwServerJniSupportException),
            (k.KwServerTimeoutException, k.KwServerJniSupportException),
            (k.KwServerTimeoutException, TimeoutError),
            (k.KwJavaException, k.KwServerException),
            (k.KwServerJavaException, k.KwJavaException),
            (k.KwLocalServerJavaException, k.KwServerJavaException),
            (k.KwServiceJavaException, k.KwServerJavaException),
            (k.KwServiceSessionJavaException, k.KwServiceJavaException),
            (k.KwServerJavaRuntimeException, k.KwJavaException),
            (k.KwLocalServerJavaRuntimeException, k.KwServerJavaRuntimeException),
            (k.KwServiceJavaRuntimeException, k.KwServerJavaRuntimeException),
            (k.KwServiceSessionJavaRuntimeException, k.KwServiceJavaRuntimeException),
        ]
        for cls, base in cases:
            with self.subTest(cls=cls.__name__, base=base.__name__):
                self.assertTrue(issubclass(cls, base))
        self.assertFalse(issubclass(k.KwJavaException, k.KwServerJniSupportException))
        self.assertFalse(issubclass(k.KwServerJavaRuntimeException, k.KwServerJavaException))

    def test_unknown_names_map_to_the_nearest_base(self):
        # The library answers which known classes a name derives from.
        k = kwjniserver
        cases = [
            ("KwServiceJavaException", (), k.KwServiceJavaException),
            ("KwNewServiceJavaException", ("KwServiceJavaException", "KwServerJavaException",
                                           "KwJavaException", "KwServerException"),
             k.KwServiceJavaException),
            ("KwNewSupportException", ("KwServerJniSupportException", "KwServerException"),
             k.KwServerJniSupportException),
            ("std::bad_alloc", (), k.KwServerException),
        ]
        for name, bases, expected in cases:
            with self.subTest(name):
                self.assertIs(errors.class_for(name, lambda base, bases=bases: base in bases),
                              expected)


class JavaFailures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.enterClassContext(kwjniserver.Server("kwtest-capi"))

    def test_fail_kinds(self):
        k = kwjniserver
        cases = [
            ("server", k.KwServerJavaException, BASE + "KwServerException"),
            ("serverRuntime", k.KwServerJavaRuntimeException, BASE + "KwServerRuntimeException"),
            ("localServer", k.KwLocalServerJavaException, LOCAL + "KwLocalServerException"),
            ("localServerRuntime", k.KwLocalServerJavaRuntimeException,
             LOCAL + "KwLocalServerRuntimeException"),
            ("service", k.KwServiceJavaException, BASE + "KwServiceException"),
            ("serviceRuntime", k.KwServiceJavaRuntimeException, BASE + "KwServiceRuntimeException"),
            ("serviceSession", k.KwServiceSessionJavaException, BASE + "KwServiceSessionException"),
            ("serviceSessionRuntime", k.KwServiceSessionJavaRuntimeException,
             BASE + "KwServiceSessionRuntimeException"),
        ]
        for kind, cls, java_class in cases:
            with self.subTest(kind):
                with self.assertRaises(kwjniserver.KwJavaException) as caught:
                    self.server.invoke("fail", kind, "the message", context="client-7")
                e = caught.exception
                self.assertIs(type(e), cls)
                self.assertEqual(e.native_class, cls.__name__)
                self.assertEqual(e.java_class, java_class)
                self.assertEqual(e.message, "Exception while invoking the service fail.\nthe message")
                self.assertEqual(str(e), e.message)
                self.assertIn(f"{java_class}: the message", e.stack_trace)
                self.assertEqual(e.sources, [])
                self.assertFalse(e.sources_cut)
                ids = (e.server_id, e.service_id, e.service_name, e.client_context)
                if "service" in kind:
                    self.assertTrue(e.server_id.startswith("kwtest-capi@"), e.server_id)
                    self.assertEqual(e.service_id.split("#")[-1], "fail")
                    self.assertEqual(e.service_name, "fail")
                    self.assertEqual(e.client_context,
                                     "client-7" if "Session" in kind else None)
                elif "local" in kind:
                    self.assertTrue(e.server_id.startswith("kwtest-capi@"), e.server_id)
                    self.assertEqual(ids[1:], (None, None, None))
                else:
                    self.assertEqual(ids, (None, None, None, None))

    def test_sources_and_unreadable_texts(self):
        # Any other throwable reaches the host as the service's failure, its source.
        with self.assertRaises(kwjniserver.KwServiceJavaException) as caught:
            self.server.invoke("fail", "illegalState", "boom")
        e = caught.exception
        self.assertEqual(e.message, "Exception while invoking the service fail.\n"
                                    "Service fail failed: boom")
        self.assertEqual(e.sources, [("java.lang.IllegalStateException", "boom")])
        with self.assertRaises(kwjniserver.KwServiceJavaException) as caught:
            self.server.invoke("roundSource")
        e = caught.exception
        self.assertEqual(e.sources, [("java.lang.RuntimeException", "inner")])
        self.assertIn("Source throwable: java.lang.RuntimeException: inner", e.stack_trace)
        with self.assertRaises(kwjniserver.KwServiceJavaException) as caught:
            self.server.invoke("unreadableSource")
        # A text that could not be read is None.
        self.assertEqual(caught.exception.sources, [("kwtest.capi.UnreadableMessage", None)])

    def test_a_chain_past_the_bound_of_a_walk_is_cut(self):
        # A walk of sources takes in at most 10000 of them.
        cases = [("10000", False, "java.lang.RuntimeException", "c10000"),
                 ("10001", True, "java.lang.RuntimeException", "c10000"),
                 ("endless", True, "kwtest.errors.EndlessCauseException", "e10000")]
        for kind, cut, last_class, last_message in cases:
            with self.subTest(kind):
                with self.assertRaises(kwjniserver.KwServiceJavaException) as caught:
                    self.server.invoke("cutChain", kind)
                e = caught.exception
                self.assertEqual(len(e.sources), 10000)
                self.assertEqual(e.sources[-1], (last_class, last_message))
                self.assertIs(e.sources_cut, cut)

    def test_an_exception_keeps_its_texts_when_pickled(self):
        with self.assertRaises(kwjniserver.KwServiceSessionJavaException) as caught:
            self.server.invoke("fail", "serviceSession", "kept", context="kwtest")
        copy = pickle.loads(pickle.dumps(caught.exception))
        self.assertIs(type(copy), kwjniserver.KwServiceSessionJavaException)
        self.assertEqual(copy.client_context, "kwtest")
        self.assertEqual(vars(copy), vars(caught.exception))


if __name__ == "__main__":
    unittest.main()
