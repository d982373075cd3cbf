"""End-to-end tests of inkwell against a hostile service and odd input files: answers cut short
and services that stall fail as "send request" while a slow answer that keeps moving does not
(whichever part of it creeps in), files and devices beyond the read bound or without a byte are
refused before anything is sent, and integers keep their digits."""

from __future__ import annotations

import json
import os
import threading

import pytest

from hostile_fake import HostileFake
from https_fake import Reply
from inkwell_e2e import PROJECT, credentials, run_inkwell, short_bounds_binary, usage_of

URL = "https://img.example/scan.png"
OPERATION = f"/v2/{PROJECT}/ocr/general-text"
MAX_IMAGE_BYTES = 32 << 20
# What the program prints for the answer body {"a":1}.
WHOLE_OUTPUT = {"result": {"direction": 0, "words_block_count": 0, "words_block_list": None}}
CUTS = ["status-line-only", "headers-unfinished", "short-length", "short-chunked",
        "unframed-cut"]


def send_failure(done, host: str) -> str:
    """The cause after "send request: " of a run that failed to send; checks the rest of the
    failure's shape: status 1, nothing on standard output, the message twice on standard error."""
    assert (done.status, done.stdout) == (1, "")
    message = done.stderr.rsplit("\n", 2)[-2]
    prefix = f"send request: POST https://{host}{OPERATION}: "
    assert message.startswith(prefix), message
    assert done.stderr == f"Error: {message}\n{usage_of('general-text')}\n{message}\n"
    return message[len(prefix):]


@pytest.mark.parametrize("cut", CUTS)
def test_cut_answer_fails_to_send(cut):
    with HostileFake(cut) as fake:
        done = run_inkwell("general-text", *credentials(fake), "-u", URL, env=fake.env(),
                           timeout=30)
        assert len(fake.requests) == 1
    cause = send_failure(done, fake.host)
    if cut in ("status-line-only", "headers-unfinished"):
        assert cause == "answer cut off before the end of its headers"


def test_answer_ended_by_the_closing_alert_is_whole():
    with HostileFake("unframed-whole") as fake:
        done = run_inkwell("general-text", *credentials(fake), "-u", URL, env=fake.env(),
                           timeout=30)
    assert (done.status, done.stderr) == (0, "")
    assert json.loads(done.stdout) == WHOLE_OUTPUT


@pytest.mark.parametrize("case", ["silent", "stall-in-body"])
def test_service_that_stops_sending_fails_after_the_stall_bound(case):
    with HostileFake(case) as fake:
        done = run_inkwell("general-text", *credentials(fake), "-u", URL, env=fake.env(),
                           timeout=30, program=short_bounds_binary())
    assert send_failure(done, fake.host) == "transfer stalled: no byte moved for 1 s"


def test_answer_whose_status_line_and_headers_creep_in_is_not_cut():
    """A byte every 0.25 s for 9.5 s against the 1 s bound: slow, never still for long."""
    with HostileFake("trickle-head") as fake:
        done = run_inkwell("general-text", *credentials(fake), "-u", URL, env=fake.env(),
                           timeout=60, program=short_bounds_binary())
    assert (done.status, done.stderr) == (0, "")
    assert json.loads(done.stdout) == WHOLE_OUTPUT


def test_the_program_takes_no_bounds_from_the_environment():
    with HostileFake("late-whole") as fake:
        done = run_inkwell("general-text", *credentials(fake), "-u", URL,
                           env={**fake.env(), "INKWELL_TEST_TRANSFER_BOUND_SECONDS": "1"},
                           timeout=30)
    assert (done.status, done.stderr) == (0, "")


def test_handshake_that_never_completes_fails_after_the_connect_bound():
    with HostileFake("silent") as fake, HostileFake.silent_listener() as listener:
        host = f"127.0.0.1:{listener.getsockname()[1]}"
        done = run_inkwell("general-text", "-e", host, *credentials(fake)[2:], "-u", URL,
                           env=fake.env(), timeout=30, program=short_bounds_binary())
    send_failure(done, host)


def endless_fifo(folder, finalizers) -> str:
    """A named pipe that a thread keeps full until the test ends. The writing end is open
    before the program starts, as the program does not wait for a writer."""
    path = str(folder / "endless")
    os.mkfifo(path)
    descriptor = os.open(path, os.O_RDWR)
    finalizers.append(lambda: os.close(descriptor))

    def write() -> None:
        try:
            while True:
                os.write(descriptor, b"\0" * 65536)
        except OSError:
            pass

    threading.Thread(target=write, daemon=True).start()
    return path


def oversized_file(folder, finalizers) -> str:
    path = folder / "huge.png"
    with open(path, "wb") as file:
        file.truncate(MAX_IMAGE_BYTES + 1)
    return str(path)


@pytest.mark.parametrize("make_input", [lambda *_: "/dev/zero", endless_fifo, oversized_file],
                         ids=["device", "endless-pipe", "regular-file"])
def test_input_beyond_the_bound_is_refused_before_sending(tmp_path, make_input):
    finalizers = []
    path = make_input(tmp_path, finalizers)
    try:
        with HostileFake("silent") as fake:
            done = run_inkwell("general-text", *credentials(fake), "-i", path, env=fake.env(),
                               timeout=30)
            assert fake.requests == []
    finally:
        for finish in finalizers:
            finish()
    message = f"failed to read image file: read {path}: more than {MAX_IMAGE_BYTES} bytes"
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr == f"Error: {message}\n{usage_of('general-text')}\n{message}\n"


@pytest.mark.parametrize("case", ["empty-file", "device", "pipe-closed-at-once"])
def test_input_without_a_byte_is_refused_before_sending(tmp_path, case):
    (tmp_path / "empty.png").write_bytes(b"")
    path = {"empty-file": str(tmp_path / "empty.png"), "device": "/dev/null",
            "pipe-closed-at-once": "/dev/stdin"}[case]
    # Standard input is a pipe whose writer has closed already.
    read_end, write_end = os.pipe()
    os.close(write_end)
    try:
        with HostileFake("silent") as fake:
            done = run_inkwell("general-text", *credentials(fake), "-i", path, env=fake.env(),
                               timeout=30, stdin=read_end)
            assert fake.requests == []
    finally:
        os.close(read_end)
    message = f"failed to read image file: read {path}: file is empty"
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr == f"Error: {message}\n{usage_of('general-text')}\n{message}\n"


def test_image_at_the_bound_is_sent(ocr, tmp_path):
    path = tmp_path / "large.png"
    with open(path, "wb") as file:
        file.truncate(MAX_IMAGE_BYTES)
    ocr.expect_general_text(PROJECT, {"result": {}})
    done = run_inkwell("general-text", *credentials(ocr), "-i", str(path), env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert len(json.loads(ocr.requests[0].body)["image"]) == (MAX_IMAGE_BYTES + 2) // 3 * 4


def test_integers_keep_their_digits(ocr):
    answer = (b'{"result":[{"layout_result":{"layout_block_count":9223372036854775807,'
              b'"layout_block_list":[{"words_ids":[-9223372036854775808,12345678901234567],'
              b'"type":"t"}]},"ocr_result":{"direction":12345678901234567891}}]}')
    ocr.expect_smart_doc(PROJECT, Reply(200, answer))
    done = run_inkwell("smart-doc", *credentials(ocr), "-u", URL, env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert '"layout_block_count": 9223372036854775807' in done.stdout
    assert '-9223372036854775808,\n' in done.stdout
    assert '12345678901234567\n' in done.stdout
    # A float field keeps the double-precision rule.
    assert '"direction": 12345678901234567000' in done.stdout
