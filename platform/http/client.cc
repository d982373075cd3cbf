#include <curl/curl.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/ascii.h"
#include "platform/http/http.h"
#include "platform/http/request_check.h"

namespace platform::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kKeepAliveSeconds = 30;
constexpr char kAllowedSchemes[] = "http,https";
// Idle transfer handles kept for their open connections; more concurrent callers than this
// still work, their handles are just not kept.
constexpr size_t kIdleHandlesKept = 16;

// What one transfer collects through the callbacks.
struct Transfer {
  Response response;
  bool out_of_memory = false;
};

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Each answer of a redirect chain (and each interim 1xx answer) starts with its status line,
// which drops the headers collected so far: only the final answer's headers are kept.
void AddHeaderLine(std::string_view line, std::vector<Header>& headers) {
  line = TrimLineEnd(line);
  if (StartsWithIgnoringCase(line, "HTTP/")) {
    headers.clear();
    return;
  }
  if (line.empty()) return;
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    headers.back().value += ' ';
    headers.back().value += TrimBlanks(line);
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers.push_back({std::string(TrimBlanks(line.substr(0, colon))),
                     std::string(TrimBlanks(line.substr(colon + 1)))});
}

// Both callbacks run inside libcurl, so nothing may be thrown through them: running out of
// memory ends the transfer instead.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    transfer->response.body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  } catch (const std::length_error&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    AddHeaderLine(std::string_view(data, size * count), transfer->response.headers);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return size * count;
}

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

bool HasHeader(const Request& request, std::string_view name) {
  for (const Header& header : request.headers) {
    if (EqualIgnoringCase(header.name, name)) return true;
  }
  return false;
}

// A trailing ':' with nothing after it tells libcurl to leave a header out, and a trailing ';'
// sends it with an empty value.
bool BuildHeaderList(const Request& request, bool sends_body, HeaderList& list) {
  if (!list.Append("Expect:")) return false;
  // libcurl would label every body as a form; the caller's own Content-Type, or none, is sent.
  if (sends_body && !HasHeader(request, "Content-Type") && !list.Append("Content-Type:")) {
    return false;
  }
  for (const Header& header : request.headers) {
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!list.Append(line)) return false;
  }
  return true;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::kTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
    // The first address's scheme was checked before sending, so only a redirect gets here.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::kRedirect;
    case CURLE_URL_MALFORMAT:
      return ErrorKind::kInvalidRequest;
    default:
      return ErrorKind::kTransport;
  }
}

}  // namespace

class Client::Impl {
 public:
  Impl() {
    global_code_ = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global_code_ != CURLE_OK) return;
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::LockShared);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::UnlockShared);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
    if (share_ != nullptr) curl_share_cleanup(share_);
    if (global_code_ == CURLE_OK) curl_global_cleanup();
  }

  tl::expected<Response, Error> Send(const Request& request) {
    auto fail = [&request](ErrorKind kind, std::string_view detail) {
      return tl::unexpected(
          Error{kind, request.method + " " + request.url + ": " + std::string(detail)});
    };
    if (auto fault = FindRequestFault(request)) return fail(ErrorKind::kInvalidRequest, *fault);
    if (request.timeout.count() < 0) return fail(ErrorKind::kInvalidRequest, "negative time-out");
    if (global_code_ != CURLE_OK || share_ == nullptr) {
      return fail(ErrorKind::kTransport, "the HTTP library could not be initialised");
    }

    CURL* handle = TakeHandle();
    if (handle == nullptr) return fail(ErrorKind::kTransport, "out of memory");
    Transfer transfer;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    HeaderList headers;
    CURLcode code = Configure(handle, request, transfer, error_text.data(), headers);
    if (code == CURLE_OK) code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ReturnHandle(handle);

    if (transfer.out_of_memory)
      return fail(ErrorKind::kTransport, "answer too large to hold in memory");
    if (code != CURLE_OK) {
      return fail(KindOf(code),
                  error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code));
    }
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
  }

 private:
  CURLcode Configure(CURL* handle, const Request& request, Transfer& transfer, char* error_text,
                     HeaderList& headers) {
    const bool sends_body =
        !request.body.empty() || request.method == "POST" || request.method == "PUT";
    if (!BuildHeaderList(request, sends_body, headers)) return CURLE_OUT_OF_MEMORY;

    const long timeout_ms =
        request.timeout.count() > LONG_MAX ? LONG_MAX : static_cast<long>(request.timeout.count());
    const std::string ca_file = EnvironmentValue("SSL_CERT_FILE");
    const std::string ca_dir = EnvironmentValue("SSL_CERT_DIR");

    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_SHARE, share_);
    // Time-outs must not rely on signals, which belong to the program and its other threads.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, timeout_ms);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    // A proxy's answer to the tunnel request is not the server's answer.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
    if (!ca_dir.empty()) set(CURLOPT_CAPATH, ca_dir.c_str());
    set(CURLOPT_WRITEFUNCTION, &CollectBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, &CollectHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET" && !sends_body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && !sends_body) {
      set(CURLOPT_NOBODY, 1L);
    } else {
      // POST keeps libcurl's own method handling, so that a 301, 302 or 303 redirect goes on
      // as GET as browsers do; every other method is sent by name on every hop.
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (sends_body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
      }
    }
    return code;
  }

  CURL* TakeHandle() {
    {
      std::scoped_lock lock(idle_mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }

  // A reset handle keeps its open connections for the next request to the same server.
  void ReturnHandle(CURL* handle) {
    curl_easy_reset(handle);
    {
      std::scoped_lock lock(idle_mutex_);
      if (idle_.size() < kIdleHandlesKept) {
        idle_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  static void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks_[data].lock();
  }
  static void UnlockShared(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks_[data].unlock();
  }

  CURLcode global_code_ = CURLE_FAILED_INIT;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex idle_mutex_;
  std::vector<CURL*> idle_;
};

Client& Client::Shared() {
  static Client client;
  return client;
}

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() = default;

tl::expected<Response, Error> Client::Send(const Request& request) { return impl_->Send(request); }

}  // namespace platform::http
