// Script commands that set, replace or remove a deadline keep the key map's deadline index in
// step with the map: random runs of SET (with EX, PX, NX, XX), EXPIRE, PEXPIRE, DEL, GET and
// list pops, with clock jumps, checked after every command.
#include <chrono>
#include <random>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using DeadlineIndexCommandsTest = CommandTest;

TEST_F(DeadlineIndexCommandsTest, RandomCommandsKeepTheIndexExact) {
  std::mt19937 random(14);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 5000; ++step) {
    const std::string key = "k" + std::to_string(pick(20));
    const std::string amount = std::to_string(pick(3000));
    SCOPED_TRACE("step " + std::to_string(step));
    switch (pick(9)) {
      case 0:
        run("SET", {key, "v", "PX", amount});
        break;
      case 1:
        run("SET", {key, "v", pick(2) == 0 ? "NX" : "XX", "EX", std::to_string(pick(3))});
        break;
      case 2:
        run("SET", {key, "v"});
        break;
      case 3:
        run("EXPIRE", {key, std::to_string(pick(3))});
        break;
      case 4:
        run("PEXPIRE", {key, amount});
        break;
      case 5:
        run("DEL", {key, "k" + std::to_string(pick(20))});
        break;
      case 6:
        run("GET", {key});
        break;
      case 7:
        run("RPUSH", {key, "a"});
        run("LPOP", {key});
        break;
      case 8:
        clock.advance(std::chrono::milliseconds(pick(1500)));
        break;
    }
    store::testing::expect_deadline_index_matches(data);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace halyard::scripting::testing
