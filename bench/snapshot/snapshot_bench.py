"""Save and load of a data file of string keys, beside redis-server on the same keys in the same
run: its SAVE against our save(), and its restart until it answers (loading its dump) against
constructing a Halyard object on our file. Each figure is the best of a few rounds."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import redis

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binding"))
from redis_server import free_port  # noqa: E402

import _halyard  # noqa: E402

SMOKE = os.environ.get("BENCH_SMOKE") == "1"
KEYS = 1_000 if SMOKE else 1_000_000
ROUNDS = 1 if SMOKE else 3
BATCH = 1_000


def key_value(i):
    return f"key:{i}", f"value:{i}"


class Server:
    """A redis-server on a free loopback port whose dump lives in its own folder."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--dir", self.folder, "--dbfilename", "dump.rdb"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        client = redis.Redis(host="127.0.0.1", port=self.port)
        deadline = time.monotonic() + 60
        while True:
            try:
                client.ping()
                return client
            except (redis.exceptions.ConnectionError, redis.exceptions.BusyLoadingError):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("redis-server did not start")
                time.sleep(0.001)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


def best(rounds, run, after=lambda: None):
    """The best time of run() over the rounds; after() runs outside the timed part."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
        after()
    return min(times)


def redis_figures(folder):
    server = Server(folder)
    client = server.start()
    try:
        for first in range(0, KEYS, BATCH):
            client.mset(dict(key_value(i) for i in range(first, min(first + BATCH, KEYS))))
        save = best(ROUNDS, client.save)
        server.stop()

        load = best(ROUNDS, server.start, server.stop)
        assert server.start().dbsize() == KEYS
    finally:
        server.stop()
    return save, load


def halyard_figures(folder):
    path = os.path.join(folder, "data.bin")
    h = _halyard.Halyard()
    for i in range(KEYS):
        h.set(*key_value(i))
    save = best(ROUNDS, lambda: h.save(path))
    # Each loaded object is dropped outside the timed part, as the server's stop is.
    loaded = []
    load = best(ROUNDS, lambda: loaded.append(_halyard.Halyard(path)), loaded.clear)
    return save, load


def main():
    folder = tempfile.mkdtemp(prefix="bench-snapshot-")
    try:
        redis_save, redis_load = redis_figures(folder)
        our_save, our_load = halyard_figures(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"snapshot of {KEYS:,} string keys (best of {ROUNDS})")
    print(f"{'operation':<34}{'redis-server':>14}{'halyard':>12}{'ratio':>8}")
    for name, theirs, ours in [("save (SAVE / save())", redis_save, our_save),
                               ("load (restart / Halyard(path))", redis_load, our_load)]:
        print(f"{name:<34}{theirs * 1000:>11.1f} ms{ours * 1000:>9.1f} ms{ours / theirs:>8.2f}")


if __name__ == "__main__":
    main()
