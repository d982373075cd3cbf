// The data file and its temporary file are used only when they are regular files, and saves
// of one path take turns.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "halyard/src/persist/decoder.h"
#include "halyard/src/persist/encoder.h"
#include "halyard/src/persist/snapshot.h"
#include "halyard/tests/store/test_store.h"
#include "platform/fs/tests/temp_folder.h"

namespace halyard::persist {
namespace {

using store::Store;
using store::testing::b;
using store::testing::ManualClock;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the expected text from the code, so EISDIR gives "IO error: Is a directory (os error 21)"
// on Linux.
std::string os_text(int code) {
  return "IO error: " + std::system_category().message(code) + " (os error " +
         std::to_string(code) + ")";
}

constexpr char kNotRegular[] = "IO error: not a regular file";

class FileKindsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The descriptors stay open until here because a pipe counts as having a reader only while one
    // is held.
    for (int descriptor : open_ends) ::close(descriptor);
  }

  // Makes a file of the kind at `at`; false when this machine does not allow it.
  bool make(const std::string& kind, const std::string& at) {
    if (kind == "folder") return std::filesystem::create_directory(at);
    if (kind == "named pipe") return ::mkfifo(at.c_str(), 0600) == 0;
    if (kind == "named pipe with a reader") {
      if (::mkfifo(at.c_str(), 0600) != 0) return false;
      // Without O_NONBLOCK this open would wait for a writer that never comes. The reader it
      // leaves lets a later open for writing succeed, so the save has to notice the pipe by its
      // kind.
      open_ends.push_back(::open(at.c_str(), O_RDONLY | O_NONBLOCK));
      return open_ends.back() >= 0;
    }
    // The same device as /dev/null: a load that read it would find an empty file.
    if (kind == "character device") {
      // Making a device node usually needs privileges, so for an ordinary user this fails and the
      // test is skipped.
      return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    }
    // Any kind not matched above becomes a socket, so a new kind needs its own branch before this
    // one.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison keeps room for the closing zero, without which strcpy would write past
    // sun_path.
    if (at.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, at.c_str());
    open_ends.push_back(sock);
    // Binding is what creates the socket's file at the path.
    return ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  // Declaration order matters here: the paths are built from the folder, and the store takes its
  // clock from the member above it.
  const platform::fs::TempFolder folder{"halyard-kinds"};
  const std::string dir = folder.path();
  const std::string path = folder.Path("data.bin");
  std::vector<int> open_ends;
  ManualClock clock;
  Store store{clock.as_clock()};
};

struct KindCase {
  const char* kind;
  std::string load_text;
  std::string save_text;
};

// GoogleTest finds this by argument lookup and prints the kind instead of the raw bytes of the
// struct.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.kind; }

class FileKindTest : public FileKindsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileKindTest, ADataPathOfAnotherKindIsAnIoErrorAndStaysAsItIs) {
  const KindCase& c = GetParam();
  if (!make(c.kind, path)) GTEST_SKIP() << "cannot make a " << c.kind << " here";
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  store.set("kept", b("1"));

  auto loaded = restore_snapshot(store, path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), c.load_text);
  // A failed restore must leave the store's earlier content in place.
  EXPECT_EQ(store::testing::text(*store.get("kept")), "1");
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  // The same inode number shows that the file was not removed and made anew. lstat does not open
  // the path, so checking a pipe cannot block.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_P(FileKindTest, ATemporaryNameOfAnotherKindFailsTheSaveAndIsLeftAlone) {
  const KindCase& c = GetParam();
  const std::string temporary = path + ".tmp";
  if (!make(c.kind, temporary)) GTEST_SKIP() << "cannot make a " << c.kind << " here";
  struct stat before {};
  ASSERT_EQ(::lstat(temporary.c_str(), &before), 0);
  std::ofstream(path, std::ios::binary) << "previous";
  store.set("k", b("v"));

  auto saved = save_to_file(store, path);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), c.save_text);
  // The save must fail before its rename, so the earlier data file keeps its content.
  EXPECT_EQ(read_all(path), "previous");
  struct stat after {};
  ASSERT_EQ(::lstat(temporary.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

// A folder gives EISDIR both ways. Opening a socket, or a pipe for writing without a reader, fails
// with ENXIO, so those saves report the system's error. Where the open can succeed, the check of
// the file's kind gives the text.
INSTANTIATE_TEST_SUITE_P(Kinds, FileKindTest,
                         ::testing::Values(KindCase{"folder", os_text(EISDIR), os_text(EISDIR)},
                                           KindCase{"named pipe", kNotRegular, os_text(ENXIO)},
                                           KindCase{"named pipe with a reader", kNotRegular,
                                                    kNotRegular},
                                           KindCase{"character device", kNotRegular, kNotRegular},
                                           KindCase{"socket", kNotRegular, os_text(ENXIO)}),
                         [](const auto& info) {
                           // Test names may not contain spaces, so "named pipe" becomes
                           // "named_pipe".
                           std::string name = info.param.kind;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// Each saver's store holds its own number under every key, so a file that mixed two saves
// would show two numbers or fail to decode.
std::unique_ptr<Store> numbered_store(const ManualClock& clock, int number, int keys) {
  auto s = std::make_unique<Store>(clock.as_clock());
  for (int k = 0; k < keys; ++k) {
    // The length depends on the number as well: store 3 writes "3" and 53 letters, store 5 writes
    // "5" and 55. A short save over a longer one would therefore show.
    s->set("key-" + std::to_string(k), b(std::to_string(number) + std::string(50 + number, 'v')));
  }
  return s;
}

// The number of the store in a whole file; -1 when the file is not one whole save.
int number_of(const std::string& bytes, int keys) {
  auto decoded = decode_store(bytes);
  if (!decoded || decoded->entries.size() != static_cast<std::size_t>(keys)) return -1;
  // Until the first entry is read, -1 means that no number has been seen, so saver numbers must
  // not be negative.
  int number = -1;
  for (const auto& [key, entry] : decoded->entries) {
    const auto* value = std::get_if<PersistableString>(&entry.data);
    if (value == nullptr) return -1;
    // stoi stops at the first letter, so it yields only the leading number. The full value is
    // rebuilt from it below to catch a wrong length.
    const int found = std::stoi(value->bytes);
    if (number != -1 && found != number) return -1;
    if (value->bytes != std::to_string(found) + std::string(50 + found, 'v')) return -1;
    number = found;
  }
  return number;
}

TEST_F(FileKindsTest, ConcurrentSavesOfOnePathTakeTurns) {
  constexpr int kSavers = 6;
  constexpr int kSavesEach = 15;
  constexpr int kKeys = 300;
  std::vector<std::unique_ptr<Store>> stores;
  for (int n = 0; n < kSavers; ++n) stores.push_back(numbered_store(clock, n, kKeys));
  // Puts a whole file in place before the reader starts, so a load that finds no file counts as
  // bad.
  ASSERT_TRUE(save_to_file(*stores[0], path));

  // Asked under the temporary file's lock right before each rename, so its order is the order
  // in which the files took the path.
  std::mutex order_mutex;
  std::vector<int> rename_order;
  std::atomic<int> failures = 0;
  std::atomic<bool> saving = true;
  std::vector<std::thread> savers;
  for (int n = 0; n < kSavers; ++n) {
    // n is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference, so the threads must be joined before this test returns.
    savers.emplace_back([&, n] {
      for (int i = 0; i < kSavesEach; ++i) {
        auto saved = save_to_file(*stores[n], path, [&](platform::fs::ReplaceStep step) {
          if (step == platform::fs::ReplaceStep::kRename) {
            std::lock_guard lock(order_mutex);
            rename_order.push_back(n);
          }
          // Zero lets the save go on with the step.
          return 0;
        });
        if (!saved) ++failures;
      }
    });
  }
  std::atomic<int> bad_loads = 0;
  std::atomic<int> loads = 0;
  std::thread reader([&] {
    while (saving) {
      auto loaded = load_from_file(path);
      if (!loaded || !*loaded) {
        ++bad_loads;
        continue;
      }
      // number_of takes bytes, so the loaded store is encoded again before it is checked.
      auto bytes = encode_store(**loaded);
      if (!bytes || number_of(*bytes, kKeys) < 0) ++bad_loads;
      ++loads;
    }
  });
  // The reader goes on until the last saver is done, so its loads overlap the saves; clearing the
  // flag earlier would leave some saves unobserved.
  for (auto& saver : savers) saver.join();
  saving = false;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad_loads, 0) << "of " << loads << " loads";
  // Six savers with 15 saves each make 90 renames. The check also guards the call of back() below.
  ASSERT_EQ(rename_order.size(), static_cast<std::size_t>(kSavers * kSavesEach));
  // The last rename decides the content, so the file must hold the number of the saver that came
  // last.
  EXPECT_EQ(number_of(read_all(path), kKeys), rename_order.back());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace halyard::persist
