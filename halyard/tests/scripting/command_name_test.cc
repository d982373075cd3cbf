// Command names upper-cased by the full Unicode case mapping.
#include "halyard/src/scripting/command_name.h"

#include <string>

#include <gtest/gtest.h>

namespace halyard::scripting {
namespace {

TEST(CommandNameTest, UpperCasesByTheFullMapping) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string upper;
  };
  const Case cases[] = {
      {"ascii", "get", "GET"},
      {"ascii_kept", "Z1_-", "Z1_-"},
      {"sharp_s_becomes_two_letters", "a\u00DFb", "ASSB"},
      {"ligature_becomes_three", "\uFB03x", "FFIX"},
      {"apostrophe_n", "\u0149", "\u02BCN"},
      {"greek_with_iota", "\u1FB3", "\u0391\u0399"},
      {"three_code_points", "\u0390", "\u0399\u0308\u0301"},
      {"latin_one", "\u00E9\u00FF", "\u00C9\u0178"},
      {"micro_sign", "\u00B5", "\u039C"},
      {"title_case_digraph", "\u01C5", "\u01C4"},
      {"dotless_i", "\u0131i", "II"},
      {"final_sigma", "\u03C2", "\u03A3"},
      {"four_byte_letter", "\U00010428", "\U00010400"},
      {"no_case", "\u4E2D\u00D7", "\u4E2D\u00D7"},
      {"already_upper", "\u00C9SS", "\u00C9SS"},
      {"invalid_utf8_replaced", "a\xFF\xC3", "A\uFFFD\uFFFD"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(upper_case_command_name(c.bytes), c.upper);
  }
}

}  // namespace
}  // namespace halyard::scripting
