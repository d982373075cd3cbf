// The settings every inkwell command needs: where the service is and whose account it bills.
// Each comes from its flag, else its environment variable, else a built-in default, where an
// empty value counts as unset. The environment is read anew on every run.
//
// Threading: resolveConfig reads the process environment; call it from one thread while no
// other thread changes the environment.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "inkwell/core/error.h"
#include "inkwell/ocr/client.h"

namespace inkwell::cmd {

// The host the requests go to when neither the flag nor INKWELL_ENDPOINT names one. The
// service's real host for the chosen region is not known here, so this is a placeholder that
// must be replaced by (or overridden with) the real one.
inline constexpr std::string_view kDefaultEndpoint = "ocr.region-1.norvik-cloud.example";

// What every command of the tree shares: the values of the persistent flags of the root
// command, as the parser leaves them, and the bounds of each exchange, which the tree is built
// with (the program's own are the client's defaults; a test builds a tree with shorter ones).
struct GlobalOptions {
  std::string endpoint;
  std::string projectID;
  std::string ak;
  std::string sk;
  std::string securityToken;
  ocr::TransferBounds bounds{};
};

struct Config {
  std::string endpoint;
  std::string projectID;
  std::string ak;
  std::string sk;
  std::string securityToken;  // may stay empty
};

// The first text that is not empty, or the empty text.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);

// The five settings, checked in order: a missing project id, access key or secret key is an
// error that names the flag and the variable that would set it; then an endpoint that is not a
// host with an optional port (platform/http's IsHostWithPort: no scheme, path, query, user
// part, white space or empty port) is an error that quotes it and names the expected form.
tl::expected<Config, core::Error> resolveConfig(const GlobalOptions& flags);

}  // namespace inkwell::cmd
