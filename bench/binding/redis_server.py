"""A throw-away redis-server on a free loopback port, for the comparison columns."""

import asyncio
import shutil
import socket
import subprocess
import tempfile

import redis.asyncio


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class RedisServer:
    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="bench-redis-")
        self.port = free_port()
        self.process = subprocess.Popen(
            ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--dir", self.folder],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)

    async def client(self):
        """A connected client; waits for the server to accept connections."""
        client = redis.asyncio.Redis(host="127.0.0.1", port=self.port)
        for _ in range(100):
            try:
                await client.ping()
                return client
            except redis.exceptions.ConnectionError:
                await asyncio.sleep(0.05)
        raise RuntimeError("redis-server did not start")


async def close(client):
    await client.aclose() if hasattr(client, "aclose") else await client.close()
