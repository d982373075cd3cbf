"""Where inkwell takes its settings from: flag, else environment variable, else the built-in
default, an empty value counting as unset; and the checks on missing settings."""

from __future__ import annotations

import socket
import threading

import pytest

from inkwell_e2e import ACCESS_KEY, PROJECT, SECRET_KEY, assert_run_failed, run_inkwell

URL = "https://img.example/a.png"
ANSWER = {"result": {}}


def closed_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def sources(fake):
    """(id, flags, environment, project, token) for each way of giving the settings."""
    right = {"INKWELL_ENDPOINT": fake.host, "INKWELL_PROJECT_ID": PROJECT,
             "INKWELL_AK": ACCESS_KEY, "INKWELL_SK": SECRET_KEY}
    wrong = {"INKWELL_ENDPOINT": f"127.0.0.1:{closed_port()}", "INKWELL_PROJECT_ID": "env-proj",
             "INKWELL_AK": "env-ak", "INKWELL_SK": "env-sk", "INKWELL_SECURITY_TOKEN": "env-tok"}
    return {
        "long-flags": (["--endpoint", fake.host, "--project-id", PROJECT, "--ak", ACCESS_KEY,
                        "--sk", SECRET_KEY, "--security-token", "flag-tok"], {}, PROJECT,
                       "flag-tok"),
        "shorthands": (["-e", fake.host, "-p", PROJECT, "--ak", ACCESS_KEY, "--sk", SECRET_KEY],
                       {}, PROJECT, None),
        "equals-form": ([f"--endpoint={fake.host}", f"-p={PROJECT}", f"--ak={ACCESS_KEY}",
                         f"--sk={SECRET_KEY}"], {}, PROJECT, None),
        "environment": ([], {**right, "INKWELL_SECURITY_TOKEN": "env-tok"}, PROJECT, "env-tok"),
        "flags-over-environment": (["-e", fake.host, "-p", "flag-proj", "--ak", ACCESS_KEY,
                                    "--sk", SECRET_KEY, "--security-token", "flag-tok"], wrong,
                                   "flag-proj", "flag-tok"),
        "empty-flags-fall-back": (["-e", "", "--project-id", "", "--ak", "", "--sk=",
                                   "--security-token", ""],
                                  {**right, "INKWELL_SECURITY_TOKEN": "env-tok"}, PROJECT,
                                  "env-tok"),
        "empty-token-variable-is-unset": ([], {**right, "INKWELL_SECURITY_TOKEN": ""}, PROJECT,
                                          None),
        "flags-after-the-command-word": ([], {}, PROJECT, None),
    }


SOURCE_IDS = ["long-flags", "shorthands", "equals-form", "environment", "flags-over-environment",
              "empty-flags-fall-back", "empty-token-variable-is-unset",
              "flags-after-the-command-word"]


@pytest.mark.parametrize("source", SOURCE_IDS)
def test_setting_sources(ocr, source):
    flags, environment, project, token = sources(ocr)[source]
    ocr.expect_general_text(project, ANSWER)
    if source == "flags-after-the-command-word":
        words = ["-e", ocr.host, "general-text", "-p", PROJECT, "--ak", ACCESS_KEY, "--url", URL,
                 "--sk", SECRET_KEY]
    else:
        words = [*flags, "general-text", "--url", URL]
    done = run_inkwell(*words, env={**ocr.env(), **environment})
    assert (done.status, done.stderr) == (0, ""), done.stderr
    request = ocr.requests[0]
    assert request.header("X-Project-Id") == project
    assert request.header("X-Security-Token") == token
    assert request.header("Authorization").startswith(f"SDK-HMAC-SHA256 Access={ACCESS_KEY}, ")


MISSING = [
    ("nothing", [], {}, "project-id is required (set via -p or INKWELL_PROJECT_ID)"),
    ("project-empty", ["-p", "", "--ak", "a", "--sk", "s"], {"INKWELL_PROJECT_ID": ""},
     "project-id is required (set via -p or INKWELL_PROJECT_ID)"),
    ("ak", ["-p", "p"], {}, "ak is required (set via --ak or INKWELL_AK)"),
    ("ak-empty-env", ["-p", "p", "--sk", "s"], {"INKWELL_AK": ""},
     "ak is required (set via --ak or INKWELL_AK)"),
    ("sk", [], {"INKWELL_PROJECT_ID": "p", "INKWELL_AK": "a"},
     "sk is required (set via --sk or INKWELL_SK)"),
    ("sk-before-missing-file", ["-p", "p", "--ak", "a", "-i", "/nonexistent/scan.png"], {},
     "sk is required (set via --sk or INKWELL_SK)"),
    ("sk-before-image-url-check", ["-p", "p", "--ak", "a", "-i", "x", "-u", "y"], {},
     "sk is required (set via --sk or INKWELL_SK)"),
]


@pytest.mark.parametrize("command", ["general-text", "smart-doc"])
@pytest.mark.parametrize("flags,environment,message", [case[1:] for case in MISSING],
                         ids=[case[0] for case in MISSING])
def test_missing_settings_are_refused_in_order(command, flags, environment, message):
    source = [] if "-i" in flags else ["--url", URL]
    done = run_inkwell(command, *flags, *source, env=environment)
    assert_run_failed(done, message, command)


class ConnectRecorder:
    """An HTTP proxy on 127.0.0.1 that records the target of each CONNECT and refuses it."""

    def __init__(self):
        self.targets: list[str] = []
        self._server = socket.create_server(("127.0.0.1", 0))
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self._server.getsockname()[1]}"

    def _serve(self) -> None:
        while True:
            try:
                connection, _ = self._server.accept()
            except OSError:
                return
            with connection:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    head += chunk
                line = head.split(b"\r\n", 1)[0].decode("latin-1")
                self.targets.append(line)
                connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")

    def close(self) -> None:
        self._server.close()


def test_without_flag_or_variable_requests_go_to_the_built_in_endpoint():
    proxy = ConnectRecorder()
    try:
        done = run_inkwell("general-text", "-p", PROJECT, "--ak", "a", "--sk", "s", "-u", URL,
                           env={"https_proxy": proxy.url, "HTTPS_PROXY": proxy.url})
    finally:
        proxy.close()
    assert done.status == 1
    assert proxy.targets == ["CONNECT ocr.region-1.norvik-cloud.example:443 HTTP/1.1"]
    message = done.stderr.rsplit("\n", 2)[-2]
    assert message.startswith("send request: ")


# Endpoints that are more or less than a host with an optional port.
NOT_A_HOST = [("scheme", "https://{host}"), ("path", "{host}/v2"), ("query", "{host}?a=1"),
              ("user-part", "user@{host}"), ("white-space", " {host}"),
              ("empty-port", "127.0.0.1:")]


@pytest.mark.parametrize("given", ["flag", "environment"])
@pytest.mark.parametrize("template", [case[1] for case in NOT_A_HOST],
                         ids=[case[0] for case in NOT_A_HOST])
def test_endpoint_that_is_not_a_host_is_refused_before_sending(ocr, template, given):
    endpoint = template.format(host=ocr.host)
    flags = ["-e", endpoint] if given == "flag" else []
    environment = {} if given == "flag" else {"INKWELL_ENDPOINT": endpoint}
    done = run_inkwell("general-text", *flags, "-p", PROJECT, "--ak", ACCESS_KEY, "--sk",
                       SECRET_KEY, "-u", URL, env={**ocr.env(), **environment})
    assert ocr.requests == []
    assert_run_failed(done, f'invalid endpoint "{endpoint}": expected a host with an optional '
                            "port, without scheme, path or white space (set via -e or "
                            "INKWELL_ENDPOINT)", "general-text")
