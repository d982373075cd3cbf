"""What inkwell does when this machine's memory runs out: under address-space limits from the
lowest the program starts under up to room for the whole exchange, every run that fails says in
one line that a local resource ran out, with status 1, never an abort. Within that band memory
runs out in the program itself, in the HTTP library and in the TLS library."""

from __future__ import annotations

import re
from typing import Optional

from address_space import Ended, sweep
from inkwell_e2e import PROJECT, clean_environment, credentials, inkwell_binary

URL = "https://img.example/a.png"
LOCAL = "local resource error, please free system resources and retry: "


def judge(ended: Ended) -> Optional[str]:
    if ended.status == 0:
        return "answered"
    if ended.status == 1 and re.search(f"^Error: (send request: )?{re.escape(LOCAL)}.+$",
                                       ended.stderr, re.MULTILINE):
        return "named"
    return None


def test_memory_running_out_is_named(ocr):
    ocr.serve_operation(PROJECT, "general-text", {"result": {"direction": 1}})
    argv = [str(inkwell_binary()), "general-text", *credentials(ocr), "-u", URL]
    outcomes = sweep(argv, clean_environment(ocr.env()), judge)
    assert {"answered", "named"} <= {outcome for _, outcome, _ in outcomes}
    causes = "\n".join(ended.stderr for _, outcome, ended in outcomes if outcome == "named")
    # Memory of the program's own, and memory inside the exchange.
    assert f"Error: {LOCAL}out of memory\n" in causes
    assert f"send request: {LOCAL}POST https://" in causes
