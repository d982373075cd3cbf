"""The committed table of printable code points is what its generator writes."""

import pathlib
import re
import subprocess
import sys
import unicodedata

import pytest

TEXT = pathlib.Path(__file__).resolve().parents[1]


def test_the_committed_table_matches_its_generator():
    committed = (TEXT / "printable_table.cc").read_text(encoding="ascii")
    version = re.search(r"from Unicode (\S+):", committed).group(1)
    if version != unicodedata.unidata_version:
        pytest.skip(f"table made from Unicode {version}, this Python has "
                    f"{unicodedata.unidata_version}")
    generated = subprocess.run([sys.executable, str(TEXT / "make_printable_table.py"), "-"],
                               capture_output=True, text=True, check=True).stdout
    assert generated == committed
