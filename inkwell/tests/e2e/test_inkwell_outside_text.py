"""End-to-end tests of outside text in inkwell's error lines: the excerpt of an answer that does
not parse, a file name given with -i and an unknown flag are shown with their terminal
controls and their bytes that are not UTF-8 written as escapes, on both lines that show the
message, so standard error stays UTF-8 and steers no terminal."""

from __future__ import annotations

import os
import subprocess

import pytest

from https_fake import Reply
from inkwell_e2e import PROJECT, clean_environment, credentials, inkwell_binary, usage_of

URL = "https://img.example/scan.png"
# Characters a terminal acts on, and the stand-in for bytes that are not text: none of them may
# reach standard error.
RAW = {chr(code) for code in [*range(0x20), 0x7F, *range(0x80, 0xA0), 0xFFFD]} - {"\n"}


def run_bytes(*args: bytes | str, env=None) -> subprocess.CompletedProcess:
    return subprocess.run([str(inkwell_binary()), *args], env=clean_environment(env),
                          capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


def assert_shown_twice(done: subprocess.CompletedProcess, message: str, command: str) -> None:
    """A failed run whose message is shown on the "Error:" line and again after the usage, in
    the same escaped form, with no raw control or invalid byte anywhere."""
    assert (done.returncode, done.stdout) == (1, b"")
    shown = done.stderr.decode()  # strict: standard error stays UTF-8
    assert shown == f"Error: {message}\n{usage_of(command)}\n{message}\n"
    assert not RAW & set(shown)


@pytest.mark.parametrize("inside,shown", [
    (b"\xc2\x9b31m\xc2\x9d0;title\xc2\x9c", "\\u009b31m\\u009d0;title\\u009c"),
    (b"a\x7fb", "a\\x7fb"),
    (b"x\xff\xfe\x9by", "x\\xff\\xfe\\x9by"),
], ids=["c1-controls", "del", "not-utf8"])
def test_the_excerpt_of_an_answer_that_does_not_parse_is_shown_escaped(ocr, inside, shown):
    body = b'{"result": "' + inside
    ocr.expect_general_text(PROJECT, Reply(200, body))
    done = run_bytes("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    message = done.stderr.decode().rsplit("\n", 2)[-2]
    assert message.startswith("unmarshal response: parse error at line 1, column ")
    assert message.endswith(f"""; last read: '"{shown}'"""), message
    assert_shown_twice(done, message, "general-text")


@pytest.mark.parametrize("name,shown", [
    (b"x\x1b[31my", "x\\x1b[31my"),
    (b"x\nError: forged", "x\\nError: forged"),
    (b"x\xff\xfe", "x\\xff\\xfe"),
], ids=["escape", "line-feed", "not-utf8"])
def test_an_image_file_name_is_echoed_escaped(tmp_path, name, shown):
    missing = os.fsencode(tmp_path) + b"/" + name
    done = run_bytes("general-text", "-p", "p", "--ak", "a", "--sk", "s", "-i", missing)
    assert_shown_twice(
        done, f"failed to read image file: open {tmp_path}/{shown}: No such file or directory",
        "general-text")


def test_an_empty_image_file_name_is_echoed_escaped(tmp_path):
    empty = os.fsencode(tmp_path) + b"/e\x1b[2J"
    with open(empty, "wb"):
        pass
    done = run_bytes("smart-doc", "-p", "p", "--ak", "a", "--sk", "s", "-i", empty)
    assert_shown_twice(done, f"failed to read image file: read {tmp_path}/e\\x1b[2J: file is empty",
                       "smart-doc")


@pytest.mark.parametrize("flag,shown", [
    (b"--bogus\x1b[31m", "--bogus\\x1b[31m"),
    (b"--b\xff\xfe", "--b\\xff\\xfe"),
    (b"--b\xc2\x9b2J", "--b\\u009b2J"),
], ids=["escape", "not-utf8", "c1-control"])
def test_an_unknown_flag_is_echoed_escaped(flag, shown):
    assert_shown_twice(run_bytes("general-text", flag), f"unknown flag: {shown}", "general-text")
