// A transport for the API clients that records every request and gives scripted answers in
// turn (the last one again once the script is used up), so tests see exactly what was sent.
//
// Threading: one test at a time.
#pragma once

#include <string>
#include <vector>

#include "confab/internal/core/thttp/thttp.h"
#include "platform/http/http.h"

namespace confab::testing {

using Answer = tl::expected<platform::http::Response, platform::http::Error>;

struct ScriptedTransport {
  std::vector<Answer> answers{platform::http::Response{200, {}, "{}"}};
  std::vector<platform::http::Request> requests;

  internal::core::thttp::Transport AsTransport() {
    return [this](const platform::http::Request& request) -> Answer {
      const std::size_t index = std::min(requests.size(), answers.size() - 1);
      requests.push_back(request);
      return answers[index];
    };
  }

  // The value of header `name` in request `index`, or empty text.
  std::string HeaderOf(std::size_t index, const std::string& name) const {
    for (const auto& header : requests.at(index).headers) {
      if (header.name == name) return header.value;
    }
    return "";
  }
};

inline platform::http::Response Reply(int status, std::string body,
                                      std::vector<platform::http::Header> headers = {}) {
  return platform::http::Response{status, std::move(headers), std::move(body)};
}

}  // namespace confab::testing
