#!/usr/bin/env python3
"""Writes printable_table.cc: the ranges of printable code points, ascending.

A code point is printable when its general category is a letter (L*), a mark (M*), a number
(N*), punctuation (P*) or a symbol (S*), or when it is U+0020. Every other space, control,
format, separator, surrogate, private-use and unassigned code point is not.

The categories are those of the Python that runs this script (its unicodedata module); the
generated file records that Unicode version. The build does not run this script: run it by hand
when moving to a newer Unicode version and commit its output.

Usage: make_printable_table.py [output file]   (default: printable_table.cc beside it; "-" for
standard output)
"""

import pathlib
import sys
import unicodedata

# Found beside this script even where the interpreter keeps the script's folder off the path.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import unicode_table_file  # noqa: E402  (found through the path above)

PRINTABLE_CATEGORY_CLASSES = ("L", "M", "N", "P", "S")
RANGES_PER_LINE = 4


def is_printable(code):
    if code == 0x20:
        return True
    return unicodedata.category(chr(code))[0] in PRINTABLE_CATEGORY_CLASSES


def ranges():
    start = None
    for code in range(0x110000 + 1):
        printable = code < 0x110000 and is_printable(code)
        if printable and start is None:
            start = code
        elif not printable and start is not None:
            yield start, code - 1
            start = None


def rows():
    cells = [f"{{0x{first:05X}, 0x{last:05X}}}," for first, last in ranges()]
    return [" ".join(cells[at:at + RANGES_PER_LINE])
            for at in range(0, len(cells), RANGES_PER_LINE)]


if __name__ == "__main__":
    sys.exit(unicode_table_file.generate(
        sys.argv, __file__, "platform/text/printable_table.h", "platform::text::internal",
        "constexpr CodeRange kPrintable[]", rows(),
        "std::span<const CodeRange> PrintableRanges() { return kPrintable; }"))
