// Which code points stand for themselves when text is shown quoted: the letters, marks,
// numbers, punctuation and symbols of every script (Unicode general categories L, M, N, P and
// S) and U+0020. Every other space, the controls, format characters (U+200B, U+FEFF), the line
// and paragraph separators, surrogates, private-use and unassigned code points are not
// printable. The set comes from the Unicode character database through a generated table
// (make_printable_table.py beside this file).
//
// Threading: pure function.
#pragma once

namespace platform::text {

bool IsPrintable(char32_t code);

}  // namespace platform::text
