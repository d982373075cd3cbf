// glob_match: whether a byte string matches a glob pattern. Shared by KEYS, the pattern
// subscriptions of PUBLISH and PUBSUB CHANNELS.
//
// Pattern elements: `*` any run of bytes (also none), `?` one byte, `[set]` one byte the set
// accepts (`^` or `!` first negates it, `a-z` ranges, `]` right after the opening bracket
// closes an empty set), `\x` exactly the byte x, any other byte itself. Bytes compare as
// unsigned values, without case folding. A malformed element (an unclosed set, a trailing `[`
// or `\`) matches nothing at its position; the matcher never fails and allocates nothing.
//
// Threading: a pure function.
#pragma once

#include <string_view>

namespace halyard::store {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace halyard::store
