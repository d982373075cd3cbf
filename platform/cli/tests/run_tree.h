// Runs a command tree with its output and error streams captured.
#pragma once

#include <sstream>
#include <string>

#include "platform/cli/command.h"

namespace platform::cli::testing {

struct Outcome {
  Result result;
  std::string out;
  std::string err;

  // The error message, or "" after success.
  std::string message() const { return result ? std::string() : result.error().message; }
};

inline Outcome RunTree(Command& root, const Args& args) {
  std::ostringstream out;
  std::ostringstream err;
  root.set_out(out);
  root.set_err(err);
  Outcome outcome{root.Execute(args), {}, {}};
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

}  // namespace platform::cli::testing
