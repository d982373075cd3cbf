// The program's environment settings, and the service's three hosts among them.
//
// Settings: each variable once, with the value it stands for when unset or empty and what it
// means; the code reads a variable only through its row here. An empty fallback leaves the
// default to the reader, as the meaning says.
//
// Hosts: the REST API, the authorization gateway and the web site (which serves the sign-in
// page). Each is a host name with an optional port and no scheme; the protocol is always
// https. CONFAB_OPEN_ENDPOINT, CONFAB_AUTH_ENDPOINT and CONFAB_WEB_ENDPOINT replace the built-in
// hosts when they are not empty.
//
// Threading: reads the environment; call from the main thread.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::core {

struct Setting {
  const char* variable;
  const char* fallback;
  const char* meaning;
};

inline constexpr Setting kOpenEndpointSetting{"CONFAB_OPEN_ENDPOINT", "api.meetings.example.com",
                                              "the host of the service's REST API"};
inline constexpr Setting kAuthEndpointSetting{"CONFAB_AUTH_ENDPOINT", "auth.meetings.example.com",
                                              "the host of the service's authorization gateway"};
inline constexpr Setting kWebEndpointSetting{"CONFAB_WEB_ENDPOINT", "meetings.example.com",
                                             "the host of the service's web site"};
inline constexpr Setting kConfigDirSetting{"CONFAB_CLI_CONFIG_DIR", "",
                                           "the configuration folder; else ~/.confab"};
inline constexpr Setting kDataDirSetting{
    "CONFAB_CLI_DATA_DIR", "",
    "the folder of the encrypted session files; else ~/Library/Application Support/confab"};
inline constexpr Setting kAgentSetting{
    "CONFAB_AGENT", "",
    "the agent that drives the program, told to the service and stored at "
    "sign-in; else the stored agent"};
inline constexpr Setting kModelSetting{
    "CONFAB_MODEL", "", "the model of that agent, told and stored alike; else the stored model"};
inline constexpr Setting kTempDirSetting{
    "TMPDIR", "/tmp", "the folder that stands in for the home folder when that cannot be found"};

// The variable's value, or the setting's fallback when the variable is unset or empty.
std::string ReadSetting(const Setting& setting);

std::string GetOpenEndpoint();
std::string GetAuthEndpoint();
std::string GetWebEndpoint();

// Fails with code 1001 naming the first of the three settings whose value is no host with an
// optional port (a scheme, a path, white space or other characters no host holds).
tl::expected<void, exception::ConfabError> CheckEndpoints();

}  // namespace confab::internal::core
