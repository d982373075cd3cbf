"""Runs inkwell and curl many times against the signature-checking OCR fake and prints the
median and 90th-percentile wall time and the peak resident memory of each whole process.

Both programs send the same request: POST /v2/<project>/ocr/general-text with the same JSON
body (a 96 KiB file as base64), signed in the service's scheme; curl's headers are signed here,
from the scheme's rules, because curl cannot sign by itself. Every run must succeed and pass
the fake's signature check, or the benchmark fails."""

from __future__ import annotations

import base64
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "fakes"))
sys.path.insert(0, str(REPO / "bench" / "common"))

from https_fake import RecordedRequest  # noqa: E402
from ocr_fake import OcrFake, expected_signature  # noqa: E402
from percentile import percentile  # noqa: E402

# A smoke run (BENCH_SMOKE=1) only shows that the benchmark still runs; its figures mean nothing.
RUNS = 2 if os.environ.get("BENCH_SMOKE") == "1" else 40
ACCESS_KEY, SECRET_KEY, PROJECT = "AK-bench", "SK-bench", "bench-project"
ANSWER = {"result": {"direction": 0, "words_block_count": 1,
                     "words_block_list": [{"words": "benchmark", "confidence": 0.99}]}}


def measure(argv: list[str], env: dict[str, str], folder: Path) -> tuple[float, int]:
    """Wall seconds and peak resident KiB of one run, which must exit with 0. The peak comes
    from /usr/bin/time, a small process, because a child of this interpreter would count the
    interpreter's own pages, which it holds until it replaces itself with the program."""
    report = folder / "peak"
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), *argv], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode()}")
    return elapsed, int(report.read_text().split()[-1])


def curl_argv(fake: OcrFake, body: bytes, folder: Path) -> list[str]:
    path = f"/v2/{PROJECT}/ocr/general-text"
    headers = [("Content-Type", "application/json; charset=utf-8"), ("X-Project-Id", PROJECT),
               ("X-Sdk-Date", time.strftime("%Y%m%dT%H%M%SZ", time.gmtime()))]
    names = ["content-type", "x-project-id", "x-sdk-date"]
    signature = expected_signature(RecordedRequest("POST", path, headers, body), names, SECRET_KEY)
    headers.append(("Authorization", f"SDK-HMAC-SHA256 Access={ACCESS_KEY}, "
                                     f"SignedHeaders={';'.join(names)}, Signature={signature}"))
    body_file = folder / "body.json"
    body_file.write_bytes(body)
    argv = ["curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", fake.ca_file, "-X", "POST",
            f"{fake.base_url}{path}", "--data-binary", f"@{body_file}"]
    for name, value in headers:
        argv += ["-H", f"{name}: {value}"]
    return argv


def summarize(name: str, samples: list[tuple[float, int]]) -> tuple[str, float]:
    times = sorted(seconds * 1000 for seconds, _ in samples)
    median = statistics.median(times)
    p90 = percentile(times, 90)
    peak = max(kib for _, kib in samples)
    return f"| {name:<38} | {len(samples):>4} | {median:>9.2f} | {p90:>9.2f} | {peak:>9} |", median


def main() -> int:
    inkwell = sys.argv[1]
    random.seed(7)
    image_bytes = random.randbytes(96 * 1024)
    body = json.dumps({"image": base64.b64encode(image_bytes).decode()},
                      separators=(",", ":")).encode()
    base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    with tempfile.TemporaryDirectory() as folder, OcrFake(ACCESS_KEY, SECRET_KEY) as fake:
        folder = Path(folder)
        image = folder / "scan.png"
        image.write_bytes(image_bytes)
        fake.serve_operation(PROJECT, "general-text", ANSWER)
        env = {**base_env, **fake.env()}
        inkwell_request = [inkwell, "general-text", "-e", fake.host, "-p", PROJECT,
                           "--ak", ACCESS_KEY, "--sk", SECRET_KEY, "-i", str(image)]
        cases = [("inkwell --help", [inkwell, "--help"]),
                 ("inkwell general-text (signed, 96 KiB)", inkwell_request),
                 ("curl, same signed request", curl_argv(fake, body, folder))]
        for _, argv in cases:  # warm the page cache and the fake's certificates
            measure(argv, env, folder)
        results = {name: [] for name, _ in cases}
        for _ in range(RUNS):
            for name, argv in cases:
                results[name].append(measure(argv, env, folder))
        failures = fake.signature_failures
        if failures or any(request.body != body for request in fake.requests):
            raise SystemExit(f"requests differ or failed the signature check: {failures[:1]}")

    print("inkwell: whole-process wall time and peak memory against the local OCR fake")
    print(f"| {'case':<38} | runs | median ms |    p90 ms |  peak KiB |")
    print(f"|{'-' * 40}|------|-----------|-----------|-----------|")
    medians = {}
    for name, samples in results.items():
        line, medians[name] = summarize(name, samples)
        print(line)
    ratio = medians["inkwell general-text (signed, 96 KiB)"] / medians["curl, same signed request"]
    print(f"signed request, inkwell / curl median wall time: {ratio:.2f} (target: within 1.5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
