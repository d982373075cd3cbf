#!/usr/bin/env python3
"""Writes upper_case_table.cc: every code point whose full upper-case mapping differs from
itself, with that mapping (one to three code points), in code point order.

The mapping is the one of the Python that runs this script (str.upper applies the full,
context-free case mapping of its Unicode database); the generated file records that Unicode
version. The build does not run this script: run it by hand when moving to a newer Unicode
version and commit its output.

Usage: make_upper_case_table.py [output file]   (default: upper_case_table.cc beside it)
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "platform" / "text"))

import unicode_table_file  # noqa: E402  (found through the path above)

MOST_CODE_POINTS = 3


def mappings():
    for code in range(0x110000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        upper = chr(code).upper()
        if upper != chr(code):
            if len(upper) > MOST_CODE_POINTS:
                raise SystemExit(f"U+{code:04X} maps to {len(upper)} code points")
            yield code, [ord(c) for c in upper]


def rows():
    for code, upper in mappings():
        padded = upper + [0] * (MOST_CODE_POINTS - len(upper))
        yield f"{{0x{code:05X}, {{{', '.join(f'0x{u:05X}' for u in padded)}}}}},"


if __name__ == "__main__":
    sys.exit(unicode_table_file.generate(
        sys.argv, __file__, "halyard/src/scripting/upper_case_table.h", "halyard::scripting",
        "constexpr UpperCaseMapping kMappings[]", list(rows()),
        "std::span<const UpperCaseMapping> upper_case_mappings() { return kMappings; }"))
