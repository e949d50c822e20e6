"""Many Python threads calling one server at once, and attached()."""

import threading
import unittest

import kwjniserver
import kwtest_support

setUpModule = kwtest_support.set_up_module
tearDownModule = kwtest_support.tear_down_module

THREADS = 8
CALLS = 200


class Threads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.enterClassContext(kwjniserver.Server("kwtest-plain"))

    def run_threads(self, work):
        start = threading.Barrier(THREADS)
        failures = [None] * THREADS

        def body(n):
            try:
                start.wait()
                work(n)
            except BaseException as e:  # reported by the main thread
                failures[n] = e

        threads = [threading.Thread(target=body, args=(n,)) for n in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [None] * THREADS)

    def test_calls_at_once(self):
        checked = [0] * THREADS

        def work(n):
            # Half the threads entered, half attached call by call.
            with kwjniserver.attached() if n % 2 else _nothing():
                for i in range(CALLS):
                    text = f"thread {n} call {i} ü"
                    assert self.server.invoke("upper", text, None) == [text.upper(), None]
                    if i % 20 == 0:
                        try:
                            self.server.invoke("failing", context=f"c{n}")
                        except kwjniserver.KwJavaException:
                            pass
                        else:
                            raise AssertionError("failing did not fail")
                    checked[n] += 1

        self.run_threads(work)
        self.assertEqual(checked, [CALLS] * THREADS)

    def test_attached_nests(self):
        def work(n):
            with kwjniserver.attached():
                with kwjniserver.attached():
                    assert self.server.invoke("echo", str(n)) == [str(n)]
                assert self.server.invoke("echo", str(n)) == [str(n)]

        self.run_threads(work)


class _nothing:
    def __enter__(self):
        return None

    def __exit__(self, *exc):
        return False


if __name__ == "__main__":
    unittest.main()
