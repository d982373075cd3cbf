"""An event loop that counts the callbacks handed to it from other threads (each completion of
a module future arrives that way), and a bounded wait for such a count."""

import asyncio
import threading
import time


class CountingLoop(asyncio.SelectorEventLoop):
    def __init__(self):
        super().__init__()
        self._lock = threading.Lock()
        self.handed = 0

    def call_soon_threadsafe(self, callback, *args, context=None):
        handle = super().call_soon_threadsafe(callback, *args, context=context)
        with self._lock:
            self.handed += 1
        return handle


def busy_until(condition, bound=60):
    """Keeps the calling thread, and so its loop, from going on until `condition` holds; the
    bound only catches a completion that never comes."""
    deadline = time.monotonic() + bound
    while not condition():
        assert time.monotonic() < deadline, "a completion never came"
        time.sleep(0.001)
