"""A piece of a test program: an element that a pop has taken and no code will ever read.

The program defines `take_and_never_read(h, key, element)` once it has imported asyncio and
threading: a daemon thread's loop starts a pop of `key` and never runs again, the element is
pushed, and the call returns once the pop has taken it, so its result waits for good.
"""

TAKE_AND_NEVER_READ = """
    def take_and_never_read(h, key, element):
        ready = threading.Event()

        def never_reads():
            async def main():
                future = h.blpop(key, 0)
                ready.set()
                threading.Event().wait()  # the loop cannot run: the result waits, unread

            asyncio.run(main())

        threading.Thread(target=never_reads, daemon=True).start()
        ready.wait()
        h.rpush(key, element)

        async def length():
            return await h.llen(key)

        while asyncio.run(length()):  # until the element is taken
            pass
"""
