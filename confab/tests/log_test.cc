/*
 * Runs the file logger in a temporary folder with a clock the test can move. A test starts it with
 * Init, logs lines and normally calls Close before reading the files, since a separate writer puts
 * the lines on disk. File names carry a date and an optional number, so tests prepare files of a
 * chosen size or name to steer where the next line goes. The number search, the deletion of old
 * files, the line queue and the trace ids are tested directly, without a running logger.
 */
#include "confab/internal/log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "confab/internal/log/line_queue.h"
#include "confab/internal/log/log_files.h"
#include "confab/tests/scoped_env.h"
#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::log {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// 10,485,760 bytes. A file made this large counts as full, so the tests of the numbering rest on
// it matching the logger's own bound.
constexpr std::uintmax_t kRotateSize = 10 * 1024 * 1024;

// Milliseconds since the epoch of a UTC date and time.
std::int64_t At(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
  // tm counts years from 1900 and months from 0, so 2026 and 3 become 126 and 2. timegm reads the
  // fields as UTC whatever TZ says.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&t)) * 1000 + millis;
}

class LogTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The expected lines and file names are in UTC, like the values of At; in another zone a line
    // of 14:00 could show a different hour or date.
    env_.Set("TZ", "UTC");
    ::tzset();
    now_ = At(2026, 3, 12, 14, 0, 5, 42);
  }
  void TearDown() override {
    // The logger's clock holds this fixture, so it has to stop before now_ and the folder go. This
    // also runs after tests that closed the logger themselves or never started one, so Close must
    // accept that.
    Close();
    TempFolderTest::TearDown();
  }

  // Reads now_ anew at each call, so a test can move the time under a running logger; now_ is
  // atomic because the writer may read it meanwhile.
  Clock TestClock() {
    return [this] { return system_clock::time_point(milliseconds(now_.load())); };
  }
  std::string LogPath(const std::string& name) const { return Path("logs/" + name); }
  std::string ReadLog(const std::string& name) const {
    auto text = platform::fs::ReadFile(LogPath(name));
    return text ? *text : "<missing>";
  }
  void MakeLog(const std::string& name, std::uintmax_t size) {
    std::filesystem::create_directories(Path("logs"));
    std::ofstream(LogPath(name)).close();
    std::filesystem::resize_file(LogPath(name), size);
  }
  std::set<std::string> LogNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("logs"))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Waits until the writer has put `text` into the log file `name`; the writer reads the clock
  // when it writes, so a test moves the clock only after that.
  bool WaitForText(const std::string& name, const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (ReadLog(name).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  void StartLogger() { ASSERT_TRUE(Init(folder_, Level::kInfo, TestClock())); }

  testing::ScopedEnv env_;
  std::atomic<std::int64_t> now_{0};
  const context::Context ctx_ = context::Context::Background().WithTraceId("trace-1");
};

TEST_F(LogTest, WritesOneLineWithTimeTraceLevelPositionAndMessage) {
  StartLogger();
  // The logged position is that of the Infof call, so the call has to stay on the line directly
  // below.
  const int line = __LINE__ + 1;
  Infof(ctx_, "execute failed: %v", exception::Error::New("boom"));
  Close();
  EXPECT_EQ(ReadLog("confab-2026-03-12.log"),
            "2026-03-12 14:00:05.042 [trace-1] [INFO] log_test.cc:" + std::to_string(line) +
                " execute failed: boom\n");
  struct stat status {};
  ASSERT_EQ(::stat(Path("logs").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(LogPath("confab-2026-03-12.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(LogTest, WritesOnlyLevelsFromTheMinimumUp) {
  StartLogger();
  Logf(ctx_, Level::kDebug, "debug");
  Infof(ctx_, "info");
  Warnf(ctx_, "warn");
  Errorf(ctx_, "error");
  Close();
  std::string levels;
  std::istringstream lines(ReadLog("confab-2026-03-12.log"));
  for (std::string line; std::getline(lines, line);) {
    // The first "] [" lies between trace id and level, and 3 skips it: "[trace-1] [INFO]
    // log_test.cc" gives INFO.
    const auto open = line.find("] [") + 3;
    levels += line.substr(open, line.find(']', open) - open) + " ";
  }
  EXPECT_EQ(levels, "INFO WARN ERROR ");
}

TEST_F(LogTest, LinesBeforeInitAndAfterCloseAreDropped) {
  Infof(ctx_, "before");
  StartLogger();
  Infof(ctx_, "during");
  Close();
  Infof(ctx_, "after");
  const std::string text = ReadLog("confab-2026-03-12.log");
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("during"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
}

TEST_F(LogTest, TheFirstLineAfterMidnightGoesToTheNewDatesFile) {
  now_ = At(2026, 3, 12, 23, 59, 59);
  // With the plain file full, "late" lands in number 1, so the second half also shows that a new
  // date starts at its plain name instead of carrying the number over.
  MakeLog("confab-2026-03-12.log", kRotateSize);
  StartLogger();
  Infof(ctx_, "late");
  ASSERT_TRUE(WaitForText("confab-2026-03-12.1.log", "late"));
  now_ = At(2026, 3, 13, 0, 0, 1);
  Infof(ctx_, "early");
  Close();
  EXPECT_NE(ReadLog("confab-2026-03-13.log").find("early"), std::string::npos);
}

TEST_F(LogTest, AFullFileContinuesInTheNextNumber) {
  MakeLog("confab-2026-03-12.log", kRotateSize);
  // Ten bytes are less than one line needs, yet the first line is expected here: a file below the
  // bound takes one more line, and the line after it moves on to number 2.
  MakeLog("confab-2026-03-12.1.log", kRotateSize - 10);
  StartLogger();
  Infof(ctx_, "fills number one");
  Infof(ctx_, "goes to number two");
  Close();
  EXPECT_NE(ReadLog("confab-2026-03-12.1.log").find("fills number one"), std::string::npos);
  EXPECT_NE(ReadLog("confab-2026-03-12.2.log").find("goes to number two"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(LogPath("rotate.lock")));
}

TEST_F(LogTest, ARestartContinuesInTheHighestNumberWithRoom) {
  MakeLog("confab-2026-03-12.log", kRotateSize);
  MakeLog("confab-2026-03-12.3.log", 5);
  StartLogger();
  Infof(ctx_, "continued");
  Close();
  EXPECT_NE(ReadLog("confab-2026-03-12.3.log").find("continued"), std::string::npos);
  // The gap at numbers 1 and 2 stays unfilled, and there is no rotate.lock, in contrast to the
  // test above, where a file filled up while logging.
  EXPECT_EQ(LogNames(),
            (std::set<std::string>{"confab-2026-03-12.log", "confab-2026-03-12.3.log"}));
}

TEST_F(LogTest, FindLastSeqCountsTheNumbersOfOneDate) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    int seq;
  } cases[] = {
      {"none", {}, 0},
      {"plain only", {"confab-2026-03-12.log"}, 0},
      {"seven beside plain", {"confab-2026-03-12.log", "confab-2026-03-12.7.log"}, 7},
      {"leading digits count", {"confab-2026-03-12.12x.log"}, 12},
      {"other date and names",
       {"confab-2026-03-11.9.log", "confab-2026-03-12.x.log", "confab-2026-03-12.5.txt"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of one case would raise the number found in the next. It also leaves the first case,
    // which makes no files, without a folder at all.
    std::filesystem::remove_all(Path("logs"));
    for (const std::string& file : c.files) MakeLog(file, 1);
    EXPECT_EQ(findLastSeq(Path("logs"), "2026-03-12"), c.seq);
  }
  std::filesystem::create_directories(Path("logs/confab-2026-03-12.8.log"));
  EXPECT_EQ(findLastSeq(Path("logs"), "2026-03-12"), 0) << "folders do not count";
  EXPECT_EQ(findLastSeq(Path("absent"), "2026-03-12"), 0);
}

TEST_F(LogTest, StartDeletesFilesOlderThanSevenDays) {
  for (const char* name : {"confab-2026-03-04.log", "confab-2026-03-04.2.log",
                           "confab-2026-03-05.log", "confab-2026-03-06.log", "other.log",
                           "confab-2026-02-30.log", "confab-garbage.log", "confab-2026-03-01"}) {
    MakeLog(name, 1);
  }
  std::filesystem::create_directories(LogPath("confab-2026-03-01.log"));
  // Seven days before the clock's 2026-03-12 14:00:05 is 2026-03-05 14:00:05, so the files of the
  // 5th go and that of the 6th stays. Names with no real date, such as February 30, names without
  // ".log" and folders stay too.
  cleanup(Path("logs"), system_clock::time_point(milliseconds(now_.load())));
  EXPECT_EQ(LogNames(), (std::set<std::string>{"confab-2026-03-06.log", "other.log",
                                               "confab-2026-02-30.log", "confab-garbage.log",
                                               "confab-2026-03-01", "confab-2026-03-01.log"}));
}

TEST_F(LogTest, InitFailsWhenTheFolderCannotBeMade) {
  std::ofstream(Path("file")).close();
  auto started = Init(Path("file"), Level::kInfo, TestClock());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message(), "log: failed to create log directory " + Path("file") +
                                           "/logs: mkdir " + Path("file") + ": Not a directory");
  Infof(ctx_, "dropped");
}

TEST(LineQueue, DropsLinesWhenFullOrEndedAndKeepsTheOrder) {
  LineQueue queue(2);
  EXPECT_TRUE(queue.TrySend("a"));
  EXPECT_TRUE(queue.TrySend("b"));
  EXPECT_FALSE(queue.TrySend("c"));
  // End refuses new lines but leaves the queued ones to be received; the empty result after them
  // tells the receiver that nothing more comes.
  queue.End();
  EXPECT_FALSE(queue.TrySend("d"));
  EXPECT_EQ(queue.Receive(), "a");
  EXPECT_EQ(queue.Receive(), "b");
  EXPECT_EQ(queue.Receive(), std::nullopt);
}

TEST(GenerateTraceID, HasTimeProcessAndRandomParts) {
  const std::string first = GenerateTraceID();
  const std::string second = GenerateTraceID();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  char process[8];
  // Four hex digits hold the process id modulo 65536: 70000 gives 4464, written 1170.
  std::snprintf(process, sizeof process, "%04x", static_cast<unsigned>(::getpid()) % 65536);
  EXPECT_EQ(first.substr(8, 4), process);
  const long long seconds = std::stoll(first.substr(0, 8), nullptr, 16);
  EXPECT_LE(std::abs(seconds - static_cast<long long>(std::time(nullptr))), 2);
  // The two ids share their time part only when made within the same second; the last 20 digits
  // must then differ.
  if (first.substr(0, 8) == second.substr(0, 8)) {
    EXPECT_EQ(first.substr(0, 12), second.substr(0, 12));
    EXPECT_NE(first.substr(12), second.substr(12));
  }
}

}  // namespace
}  // namespace confab::internal::log
