"""What inkwell does when its answer cannot be written: status 0 only when every byte arrived,
status 1 with an "Error:" line naming the failed write otherwise."""

from __future__ import annotations

import signal

import pytest

from inkwell_e2e import PROJECT, clean_environment, credentials, inkwell_binary
from output_targets import FAILURES, run_to

URL = "https://img.example/a.png"


@pytest.mark.parametrize("target", list(FAILURES))
def test_an_answer_that_cannot_be_written_fails(ocr, target):
    ocr.expect_general_text(PROJECT, {"result": {"direction": 1}})
    ended = run_to([str(inkwell_binary()), "general-text", *credentials(ocr), "-u", URL],
                   clean_environment(ocr.env()), target)
    assert (ended.status, ended.stderr) == (1, FAILURES[target])


@pytest.mark.parametrize("target", list(FAILURES))
def test_help_that_cannot_be_written_fails(target):
    ended = run_to([str(inkwell_binary()), "--help"], clean_environment(), target)
    assert (ended.status, ended.stderr) == (1, FAILURES[target])


def test_a_reader_that_left_ends_the_program_by_sigpipe(ocr):
    ocr.expect_general_text(PROJECT, {"result": {"direction": 1}})
    ended = run_to([str(inkwell_binary()), "general-text", *credentials(ocr), "-u", URL],
                   clean_environment(ocr.env()), "gone-pipe")
    assert (ended.status, ended.stderr) == (-signal.SIGPIPE, "")


def test_a_late_reader_of_a_non_blocking_pipe_gets_the_whole_answer(ocr):
    markdown = "m" * 300_000
    ocr.expect_general_text(PROJECT, {"result": {"markdown_result": markdown}})
    ended = run_to([str(inkwell_binary()), "general-text", *credentials(ocr), "-u", URL],
                   clean_environment(ocr.env()), "late-pipe")
    assert (ended.status, ended.stderr) == (0, "")
    assert ended.stdout.decode() == f"""{{
  "result": {{
    "direction": 0,
    "words_block_count": 0,
    "words_block_list": null,
    "markdown_result": "{markdown}"
  }}
}}
"""
