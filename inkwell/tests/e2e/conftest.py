"""Fixtures of the inkwell end-to-end tests: the built program and a signature-checking OCR fake
on 127.0.0.1 over TLS."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from inkwell_e2e import ACCESS_KEY, SECRET_KEY, OcrFake, inkwell_binary  # noqa: E402


@pytest.fixture(scope="session", autouse=True)
def built_program() -> Path:
    binary = inkwell_binary()
    if not binary.exists():
        pytest.fail(f"{binary} is missing: build first (make build)")
    return binary


@pytest.fixture
def ocr():
    """The fake service; after the test no request may have failed its signature check and no
    expected request may be missing."""
    with OcrFake(ACCESS_KEY, SECRET_KEY) as fake:
        yield fake
        assert fake.signature_failures == []
        assert fake.handler_errors == []
        assert fake.missing() == []
