"""Blocking calls made from an exit callback that runs after the module's own exit hook (one
registered before the module was imported): no task can complete a future any more, so every
such call fails at once with a clear error instead of waiting forever or past its deadline."""

import subprocess
import sys
import textwrap

AFTER_THE_HOOK = """
import asyncio
import atexit


def calls_after_the_hook():
    import _halyard

    async def main():
        h = _halyard.Halyard()
        h.xgroup_create("g-stream", "g", id="0", mkstream=True)
        calls = [
            ("xread", lambda: h.xread({"s": "0"}, block=500)),
            ("xread without deadline", lambda: h.xread({"s": "0"}, block=0)),
            ("xreadgroup", lambda: h.xreadgroup("g", "c", {"g-stream": ">"}, block=500)),
            ("blpop", lambda: h.blpop("q", 0.5)),
            ("blpop without deadline", lambda: h.blpop("q", 0)),
            ("brpop", lambda: h.brpop("q", 0.5)),
            ("blmove", lambda: h.blmove("q", "r", 0.5)),
        ]
        for name, call in calls:
            try:
                print(name, "returned", await call(), flush=True)
            except RuntimeError as error:
                print(name, "raised", error, flush=True)

    asyncio.run(main())
    print("all calls ended", flush=True)


atexit.register(calls_after_the_hook)
import _halyard  # registers the module's exit hook, which runs before the callback above
"""

NAMES = ["xread", "xread without deadline", "xreadgroup", "blpop", "blpop without deadline",
         "brpop", "blmove"]


def test_a_blocking_call_after_the_modules_exit_hook_fails_at_once():
    try:
        ran = subprocess.run([sys.executable, "-c", textwrap.dedent(AFTER_THE_HOOK)],
                             capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired as expired:  # only a hang guard: the verdict is the output
        output = expired.stdout or b""
        output = output.decode() if isinstance(output, bytes) else output
        raise AssertionError("a call waited on; it printed:\n" + output) from None
    assert ran.stdout.splitlines() == [
        f"{name} raised failed to attach to Python interpreter" for name in NAMES
    ] + ["all calls ended"]
    assert ran.returncode == 0, ran.stderr
