"""The texts of inkwell's command line: help, the parser's errors, the checks of the recognition
commands, and what a failed run leaves on standard error."""

from __future__ import annotations

import os

import pytest

from inkwell_e2e import assert_run_failed, run_inkwell

ROOT_HELP = """\
A CLI for Norvik Cloud OCR services: General Text Recognition & Smart Document Recognition.

Usage:
  inkwell [command]

Available Commands:
  completion   Generate the autocompletion script for the specified shell
  general-text 通用文字识别
  help         Help about any command
  smart-doc    智能文档解析

Flags:
      --ak string               Access Key
  -e, --endpoint string         服务端点
  -h, --help                    help for inkwell
  -p, --project-id string       项目ID
      --security-token string   STS临时凭证Token
      --sk string               Secret Key

Use "inkwell [command] --help" for more information about a command.
"""

GLOBAL_FLAGS = """\
Global Flags:
      --ak string               Access Key
  -e, --endpoint string         服务端点
  -p, --project-id string       项目ID
      --security-token string   STS临时凭证Token
      --sk string               Secret Key
"""

GENERAL_TEXT_HELP = """\
识别图片上的文字信息，返回 JSON 格式的识别结果。

Usage:
  inkwell general-text [flags]

Flags:
      --character-mode       返回单字符结果
      --detect-direction     校正图片倾斜角度
  -h, --help                 help for general-text
  -i, --image string         本地图片/PDF路径
      --language string      语种选择
      --markdown             返回Markdown拼接结果
      --pdf-page int         PDF页码
      --quick-mode           快速模式(单行文字)
      --single-orientation   单朝向模式
  -u, --url string           图片公网URL或Vasket URL

""" + GLOBAL_FLAGS

SMART_DOC_HELP = """\
对证件、票据、表单等文档进行文字识别、版面分析、键值对提取及表格识别。

Usage:
  inkwell smart-doc [flags]

Flags:
      --character-mode       单字符信息
      --erase-seal           印章擦除
      --form                 有线表单识别
      --formula              公式识别(LaTeX输出)
  -h, --help                 help for smart-doc
  -i, --image string         本地图片/PDF路径
      --image-layout         图片二次版面分析
      --kv                   键值对提取
      --kv-map string        KV归一化映射JSON串
      --language string      语种选择
      --layout               版面分析
      --pdf-page int         PDF页码
      --return-excel         返回Excel Base64编码(需--table)
      --single-orientation   单朝向模式
      --table                表格识别
  -u, --url string           图片公网URL或Vasket URL

""" + GLOBAL_FLAGS


@pytest.mark.parametrize("words,text", [
    ([], ROOT_HELP),
    (["-h"], ROOT_HELP),
    (["--help"], ROOT_HELP),
    (["help"], ROOT_HELP),
    (["general-text", "-h"], GENERAL_TEXT_HELP),
    (["general-text", "--help"], GENERAL_TEXT_HELP),
    (["help", "general-text"], GENERAL_TEXT_HELP),
    (["smart-doc", "--help"], SMART_DOC_HELP),
    (["smart-doc", "-u", "x", "-h"], SMART_DOC_HELP),
], ids=["bare", "-h", "--help", "help", "general -h", "general --help", "help general",
        "smart --help", "help after flags"])
def test_help_goes_to_standard_output_and_succeeds(words, text):
    done = run_inkwell(*words)
    assert (done.status, done.stdout, done.stderr) == (0, text, "")


def test_unknown_command_prints_the_hint_line_instead_of_usage():
    done = run_inkwell("recognize", "-u", "x")
    message = 'unknown command "recognize" for "inkwell"'
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr == f"Error: {message}\nRun 'inkwell --help' for usage.\n{message}\n"


@pytest.mark.parametrize("words,message,command", [
    (["general-text", "--bogus"], "unknown flag: --bogus", ["general-text"]),
    (["smart-doc", "-x"], "unknown shorthand flag: 'x' in -x", ["smart-doc"]),
    (["--table"], "unknown flag: --table", []),
    (["general-text", "--kv"], "unknown flag: --kv", ["general-text"]),
    (["smart-doc", "--quick-mode"], "unknown flag: --quick-mode", ["smart-doc"]),
    (["general-text", "--image"], "flag needs an argument: --image", ["general-text"]),
    (["smart-doc", "-i"], "flag needs an argument: 'i' in -i", ["smart-doc"]),
    (["general-text", "--pdf-page", "two"],
     'invalid argument "two" for "--pdf-page" flag: parsing "two": invalid syntax',
     ["general-text"]),
    (["smart-doc", "--kv=maybe"],
     'invalid argument "maybe" for "--kv" flag: parsing "maybe": invalid syntax',
     ["smart-doc"]),
], ids=["unknown-long", "unknown-shorthand", "root-has-no-table", "kv-is-smart-doc-only",
        "quick-mode-is-general-only", "missing-value", "missing-shorthand-value",
        "not-a-number", "not-a-switch-value"])
def test_parser_errors_print_usage_then_the_message(words, message, command):
    assert_run_failed(run_inkwell(*words), message, *command)


CREDENTIALS = ["-p", "p", "--ak", "a", "--sk", "s"]


@pytest.mark.parametrize("command", ["general-text", "smart-doc"])
@pytest.mark.parametrize("words,message", [
    ([], "either --image or --url is required"),
    (["--image", "", "--url", ""], "either --image or --url is required"),
    (["-i", "scan.png", "-u", "https://h/x.png"], "--image and --url are mutually exclusive"),
], ids=["neither", "both-empty", "both"])
def test_image_and_url_exactly_one(command, words, message):
    assert_run_failed(run_inkwell(command, *CREDENTIALS, *words), message, command)


def test_missing_image_file(tmp_path):
    missing = tmp_path / "nope.png"
    done = run_inkwell("general-text", *CREDENTIALS, "-i", str(missing))
    assert_run_failed(done, f"failed to read image file: open {missing}: No such file or directory",
                      "general-text")


def test_image_that_is_a_folder(tmp_path):
    done = run_inkwell("smart-doc", *CREDENTIALS, "--image", str(tmp_path))
    assert_run_failed(done, f"failed to read image file: read {tmp_path}: Is a directory",
                      "smart-doc")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads files whatever their mode")
def test_image_without_read_permission(tmp_path):
    image = tmp_path / "locked.png"
    image.write_bytes(b"x")
    image.chmod(0)
    done = run_inkwell("general-text", *CREDENTIALS, "-i", str(image))
    assert_run_failed(done, f"failed to read image file: open {image}: Permission denied",
                      "general-text")
