/*
 * Compares the answers and error texts of the input helpers with literal values: phone and email
 * checks, paging, page sizes, user lists, meeting codes, setting hints and file digests. The
 * helpers are called directly, and a refusal comes back as a result that is false and holds an
 * error, so no exception has to be caught. Most tables pair one input with one expected text, and
 * SCOPED_TRACE names the row that fails. Only the file digest test touches the disk, in a
 * temporary folder.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/utils/utils.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal {
namespace {

TEST(ValidatePhone, AcceptsElevenDigitsFromThirteen) {
  EXPECT_TRUE(utils::ValidatePhone("13800138000"));
  // One rule is broken at a time: second digit 2, ten digits, a leading blank that is not trimmed
  // away, twelve digits.
  for (const char* bad : {"12800138000", "1380013800", " 13800138000", "138001380001"}) {
    SCOPED_TRACE(bad);
    auto refused = utils::ValidatePhone(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Code(), 1000);
    EXPECT_EQ(refused.error().Message(),
              exception::Format("invalid phone number format: %q, phone number must be 11 digits "
                                "starting with 1 and second digit 3-9",
                                bad));
  }
}

TEST(ValidateEmail, ChecksInOrder) {
  const struct {
    std::string email;
    // The text that follows the common start of the message; it is empty where the address is
    // refused without a particular reason.
    std::string reason;
  } refused[] = {
      {std::string(95, 'a') + "@b.com", ", email length cannot exceed 100 characters"},
      {"user@", ", must contain @ symbol and cannot be empty before/after @"},
      {"@x.com", ", must contain @ symbol and cannot be empty before/after @"},
      {"\"q\"@x.com", ", quoted local part is not supported"},
      {"a..b@x.com", ", consecutive dots are not supported"},
      {"a@[1.2.3.4]", ", IP address format domain is not supported"},
      {"a@b@c.com", ""},
      {"a@b.c", ""},
  };
  // The first row is 95 + 6 = 101 characters long, one over the limit, and is otherwise well
  // formed, so only the length check can refuse it.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.email);
    auto result = utils::ValidateEmail(c.email);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(),
              exception::Format("invalid email format: %q", c.email) + c.reason);
  }
  EXPECT_TRUE(utils::ValidateEmail("first.last+tag@mail..example.com"));
  EXPECT_TRUE(utils::ValidateEmail("u_1%x@a-b.example.org"));
}

TEST(Paging, ChoosesPagesPositionsOrTokens) {
  // The second half of the pair is 0 when a number is used and 1 otherwise. A token wins over a
  // number, as with 3 and "tok".
  EXPECT_EQ(cmdutil::ChoosePageOrToken(0, ""), std::make_pair(std::string(), 1));
  EXPECT_EQ(cmdutil::ChoosePageOrToken(3, ""), std::make_pair(std::string("3"), 0));
  EXPECT_EQ(cmdutil::ChoosePageOrToken(3, "tok"), std::make_pair(std::string("tok"), 1));
  // Position 0 is a real position and is sent as "0", unlike page 0, which counts as not given.
  // For positions a value of -1 has that role.
  EXPECT_EQ(cmdutil::ChoosePosOrToken(0, ""), std::make_pair(std::string("0"), 0));
  EXPECT_EQ(cmdutil::ChoosePosOrToken(-1, ""), std::make_pair(std::string(), 1));
  EXPECT_EQ(cmdutil::ChoosePosOrToken(5, "tok"), std::make_pair(std::string("tok"), 1));
}

TEST(ClampingPageSize, ClampsLoudlyAndRefusesNothingBelowOne) {
  platform::cli::Command cmd("list");
  std::ostringstream err;
  cmd.set_err(err);
  EXPECT_EQ(cmdutil::ClampingPageSize(cmd, 50, 20).value(), 20);
  EXPECT_EQ(err.str(), "Error: page-size clamped to 20 (valid range: 1~20)\n");
  // Emptied so that the last check covers both later calls: a size equal to the maximum and a
  // refused size write no warning.
  err.str("");
  EXPECT_EQ(cmdutil::ClampingPageSize(cmd, 20, 20).value(), 20);
  auto refused = cmdutil::ClampingPageSize(cmd, 0, 20);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "illegal page size, must larger equal than 1 and less equal than 20");
  EXPECT_EQ(err.str(), "");
}

TEST(UserLists, CountDistinctIdsAndRefuseEmptyOnes) {
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.push_back("u" + std::to_string(i));
  // Now there are 101 entries but 100 distinct ids, which still fits: repeats are dropped before
  // the limit is applied.
  ids.push_back("u7");
  auto invitees = cmdutil::PackageApiInviteesUsers("invitees", ids);
  ASSERT_TRUE(invitees);
  EXPECT_EQ(invitees->size(), 100u);
  // The 101st distinct id is the first to go over the limit.
  ids.push_back("u100");
  EXPECT_EQ(cmdutil::PackageApiInviteesUsers("invitees", ids).error().Message(),
            "invitees list is too long, max is 100");
  // The index in the message counts from 0 in the list as given, so the third entry is
  // invitees[2].
  EXPECT_EQ(cmdutil::PackageApiInviteesUsers("invitees", {"a", "b", "", "c"}).error().Message(),
            "flag: invitees[2].open_id not be empty");

  auto control = cmdutil::PackageMeetingControlUsers("users", {"a", "a"});
  ASSERT_TRUE(control);
  ASSERT_EQ(control->size(), 1u);
  // The members come out in this fixed order rather than sorted by key, so the comparison is of
  // the exact text.
  EXPECT_EQ(platform::json::Encode((*control)[0]).value(),
            R"({"to_operator_id":"a","to_operator_id_type":2,"instanceid":0})");
  // The third argument comes out as instanceid, and the type is 4 here where the plain user list
  // gives 2.
  auto special = cmdutil::PackageMeetingControlSpecialUsers("ids", {"r1"}, 8);
  EXPECT_EQ(platform::json::Encode((*special)[0]).value(),
            R"({"to_operator_id":"r1","to_operator_id_type":4,"instanceid":8})");
  std::vector<std::string> many(21);
  // The ids differ, so dropping repeats could not bring the 21 entries back under the limit of 20.
  for (int i = 0; i < 21; ++i) many[static_cast<std::size_t>(i)] = "x" + std::to_string(i);
  EXPECT_EQ(cmdutil::PackageMeetingControlUsers("users", many).error().Message(),
            "meeting control users list is too long, max is 20");
}

TEST(FormatMeetingCode, RemovesTheSharePrefixAndSeparators) {
  const struct {
    const char* name;
    std::string_view pasted;
    std::string code;
  } cases[] = {
      {"blanks and full-width colon", "  #Velora会议：123-456-789 ", "123456789"},
      {"colon, blank, apostrophe and tab", "#Velora会议:12 34'5\t6", "123456"},
      {"no prefix", "987 654-321", "987654321"},
      {"ideographic spaces around", "\u3000#Velora会议：123-456-789\u3000", "123456789"},
      {"no-break spaces around", "\u00a0 123 456 789 \u00a0", "123456789"},
      {"white space after the prefix", "#Velora会议：\u2003123456789\n", "123456789"},
      {"inner ideographic space stays", "123\u3000456", "123\u3000456"},
  };
  // White space at the ends goes in its Unicode forms too, but between digits only the plain
  // separators shown are removed: an inner ideographic space stays in the code.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cmdutil::FormatMeetingCode(c.pasted), c.code);
  }
}

TEST(GenerateMeetingSettingsHints, NamesEachLockedSettingOnce) {
  // The masks are read from the top level and from the list. 5 is 4 + 1 and 2 is another bit,
  // which makes three hints; the second 5 repeats known bits and the mask given as the text "8"
  // adds no hint.
  const std::string answer =
      R"({"settings":{"corp_lock_mask":5},"meeting_info_list":[{"settings":{"corp_lock_mask":5}},)"
      R"({"settings":{"corp_lock_mask":2}},{"settings":{"corp_lock_mask":"8"}}]})";
  EXPECT_EQ(cmdutil::GenerateMeetingSettingsHints(answer),
            (std::vector<std::string>{"Enterprise has locked the [Text Watermark] setting",
                                      "Enterprise has locked the [Auto Recording] setting",
                                      "Enterprise has locked the [Audio Watermark] setting"}));
  // Empty text and JSON that is not an object give no hints rather than an error, so a caller
  // needs no check of its own.
  EXPECT_TRUE(cmdutil::GenerateMeetingSettingsHints("").empty());
  EXPECT_TRUE(cmdutil::GenerateMeetingSettingsHints("[1]").empty());
  EXPECT_TRUE(
      cmdutil::GenerateMeetingSettingsHints(R"({"settings":{"corp_lock_mask":0}})").empty());
}

using CalcFileInfoTest = platform::fs::TempFolderTest;

TEST_F(CalcFileInfoTest, GivesSizeAndDigests) {
  // Opening and closing the stream creates a file of 0 bytes. Its digests are the well-known ones
  // of empty input, so an empty file is a valid file here.
  std::ofstream(Path("empty")).close();
  auto empty = utils::CalcFileInfo(Path("empty"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(empty->md5, "d41d8cd98f00b204e9800998ecf8427e");
  // The unnamed stream is destroyed at the end of this statement, which flushes the three bytes
  // before the file is read.
  std::ofstream(Path("abc")) << "abc";
  auto abc = utils::CalcFileInfo(Path("abc"));
  EXPECT_EQ(abc->size, 3u);
  EXPECT_EQ(abc->md5, "900150983cd24fb0d6963f7d28e17f72");
  auto missing = utils::CalcFileInfo(Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());
}

}  // namespace
}  // namespace confab::internal
