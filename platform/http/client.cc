#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/openssl_errors.h"
#include "platform/http/connection_traffic.h"
#include "platform/http/failure_kind.h"
#include "platform/http/http.h"
#include "platform/http/progress_watch.h"
#include "platform/http/request_check.h"
#include "platform/os/environment.h"
#include "platform/os/error_number.h"
#include "platform/os/local_resource.h"
#include "platform/text/ascii.h"

namespace platform::http {
namespace {

using text::AsciiLower;
using text::EqualIgnoringCase;
using text::StartsWithIgnoringCase;

constexpr long kMaxRedirects = 10;
constexpr long kKeepAliveSeconds = 30;
constexpr char kAllowedSchemes[] = "http,https";
// Idle transfer handles kept for their open connections; more concurrent callers than this
// still work, their handles are just not kept.
constexpr size_t kIdleHandlesKept = 16;

// What one transfer collects through the callbacks.
struct Transfer {
  Response response;
  std::size_t max_body = 0;
  bool out_of_memory = false;
  bool too_large = false;
  // Whether the blank line that ends the current answer's header block has arrived; an answer
  // cut inside its headers reaches the end of the transfer without it.
  bool header_block_ended = false;

  // The stall bound (none when zero) counts from the last byte that moved either way, of any
  // part of the exchange: what the handle's sockets count, and as a fallback where they count
  // nothing, the answer's header lines and body as they arrive and the request's bytes as the
  // library reports them sent. Until the connection is set up, the connect bound applies
  // instead.
  CURL* handle = nullptr;
  const ConnectionTraffic* traffic = nullptr;
  std::chrono::seconds stall_timeout{0};
  std::chrono::steady_clock::time_point last_moved{};
  ProgressWatch progress;
  bool stalled = false;
  // The error number of the last socket this machine could not make for want of its own
  // resources; 0 when none.
  int local_resource_error = 0;

  void NoteMoved() { last_moved = std::chrono::steady_clock::now(); }
};

// One hop of an exchange: the first request, or the request a redirect leads to.
struct Hop {
  std::string method;
  std::string url;
  const std::string* body;
  bool with_credentials = true;
};

// Names that carry secrets whatever the caller marks.
constexpr std::string_view kAlwaysCredentials[] = {"Authorization", "Proxy-Authorization",
                                                   "Cookie"};

bool IsCredential(const Header& header) {
  if (header.credential) return true;
  for (std::string_view name : kAlwaysCredentials) {
    if (EqualIgnoringCase(header.name, name)) return true;
  }
  return false;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port of an address, in lower case with the scheme's default port filled in;
// empty when the address does not parse.
std::string OriginOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "";
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* text = nullptr;
      if (curl_url_get(parsed, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        origin.clear();
        break;
      }
      for (const char* c = text; *c != '\0'; ++c) origin += AsciiLower(*c);
      origin += '|';
      curl_free(text);
    }
  }
  curl_url_cleanup(parsed);
  return origin;
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An HTTP/1 answer with neither a length nor chunking ends where its connection ends. libcurl
// takes any end of a TLS stream for that end, with or without the TLS closing alert
// (close_notify) that tells a real end from a cut, so the alert is watched for here. A transfer
// runs wholly on its caller's thread (the TLS library's callbacks included), so a flag of that
// thread, cleared as each answer begins, tells whether one arrived during the answer served (an
// alert that closed a pooled connection before the answer began does not count).
thread_local bool closing_alert_arrived = false;

// Each answer of a redirect chain (and each interim 1xx answer) starts with its status line,
// which drops the headers collected so far: only the final answer's headers are kept.
void AddHeaderLine(std::string_view line, Transfer& transfer) {
  std::vector<Header>& headers = transfer.response.headers;
  line = TrimLineEnd(line);
  if (StartsWithIgnoringCase(line, "HTTP/")) {
    headers.clear();
    transfer.header_block_ended = false;
    closing_alert_arrived = false;
    return;
  }
  if (line.empty()) {
    transfer.header_block_ended = true;
    return;
  }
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
  transfer->NoteMoved();
  if (size * count > transfer->max_body - transfer->response.body.size()) {
    transfer->too_large = true;
    return 0;
  }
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
  transfer->NoteMoved();
  try {
    AddHeaderLine(std::string_view(data, size * count), *transfer);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return size * count;
}

// A stall bound is whole seconds, so no call that could judge a transfer stalled goes without
// asking the sockets.
static_assert(ProgressWatch::kStillBeforeAsking < std::chrono::seconds{1});

// Called by the library often while a transfer runs, and at least once a second while nothing
// moves; a non-zero result ends the transfer. Judging the time since the last byte, rather
// than an average speed, lets a slow transfer that keeps moving go on however slow it is.
int WatchForStall(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t set_up = 0;
  if (curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &set_up) != CURLE_OK ||
      set_up == 0 || transfer->progress.Moved(now, downloaded, uploaded, [transfer] {
        return transfer->traffic->BytesMoved();
      })) {
    transfer->last_moved = now;
    return 0;
  }
  if (now - transfer->last_moved < transfer->stall_timeout) return 0;
  transfer->stalled = true;
  return 1;
}

// Makes each socket as the library would, keeping the reason when this machine's own resources
// refuse it: the library reports only that it could not connect.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t made = socket(address->family, address->socktype, address->protocol);
  if (made == CURL_SOCKET_BAD && os::IsLocalResourceErrorNumber(errno)) {
    static_cast<Transfer*>(user)->local_resource_error = errno;
  }
  return made;
}

// The error number of a file that the TLS library could not open for want of this machine's own
// resources (a file of trusted certificates), or ENOMEM for an allocation of its own that
// failed, found among the errors it queued on this thread, which this takes; 0 when none.
int TakeLocalResourceErrorOfTls() {
  int found = 0;
  for (unsigned long queued = ERR_get_error(); queued != 0; queued = ERR_get_error()) {
    if (ERR_GET_LIB(queued) == ERR_LIB_SYS &&
        os::IsLocalResourceErrorNumber(ERR_GET_REASON(queued))) {
      found = ERR_GET_REASON(queued);
    } else if (crypto::IsAllocationFailure(queued)) {
      found = ENOMEM;
    }
  }
  return found;
}

// Each connection keeps the close callback and its record from the transfer that opened it, so
// a socket is struck off its handle's record whichever later transfer closes it.
int RecordOpenedSocket(void* traffic, curl_socket_t socket, curlsocktype) {
  return static_cast<ConnectionTraffic*>(traffic)->Opened(socket) ? CURL_SOCKOPT_OK
                                                                  : CURL_SOCKOPT_ERROR;
}

int CloseRecordedSocket(void* traffic, curl_socket_t socket) {
  static_cast<ConnectionTraffic*>(traffic)->Closed(socket);
  return close(socket);
}

struct CleanUpHandle {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// A transfer handle and the record of its connections' sockets. A reset handle keeps its
// connections, and they close through the record as late as the handle's cleanup.
struct TransferHandle {
  // Declared first, so that it outlives the handle.
  std::unique_ptr<ConnectionTraffic> traffic;
  std::unique_ptr<CURL, CleanUpHandle> curl;
};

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

bool SendsHeader(const Request& request, const Hop& hop, std::string_view name) {
  for (const Header& header : request.headers) {
    if (EqualIgnoringCase(header.name, name) && (hop.with_credentials || !IsCredential(header))) {
      return true;
    }
  }
  return false;
}

// A trailing ':' with nothing after it tells libcurl to leave a header out, and a trailing ';'
// sends it with an empty value.
bool BuildHeaderList(const Request& request, const Hop& hop, bool sends_body, HeaderList& list) {
  if (!list.Append("Expect:")) return false;
  // libcurl would label every body as a form; the caller's own Content-Type, or none, is sent
  // (none, too, when the caller's is a credential left behind on this hop).
  if (sends_body && !SendsHeader(request, hop, "Content-Type") && !list.Append("Content-Type:")) {
    return false;
  }
  for (const Header& header : request.headers) {
    if (!hop.with_credentials && IsCredential(header)) continue;
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!list.Append(line)) return false;
  }
  return true;
}

void NoteClosingAlert(const SSL*, int where, int alert) {
  if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (alert & 0xff) == SSL_AD_CLOSE_NOTIFY) {
    closing_alert_arrived = true;
  }
}

CURLcode WatchForClosingAlert(CURL*, void* tls_context, void*) {
  SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(tls_context), &NoteClosingAlert);
  return CURLE_OK;
}

// Whether the answer's body, if any, ran to the end of a TLS connection rather than to an end
// its own framing gave.
bool EndsWithTheTlsStream(const Hop& hop, long http_version, const Response& response) {
  if (!StartsWithIgnoringCase(hop.url, "https://")) return false;
  if (http_version != CURL_HTTP_VERSION_1_0 && http_version != CURL_HTTP_VERSION_1_1) return false;
  if (hop.method == "HEAD" || response.status < 200 || response.status == 204 ||
      response.status == 304) {
    return false;
  }
  for (const Header& header : response.headers) {
    if (EqualIgnoringCase(header.name, "Content-Length")) return false;
    // Chunking, when used, is the last coding named.
    constexpr std::string_view kChunked = "chunked";
    const std::string_view coding = header.value;
    if (EqualIgnoringCase(header.name, "Transfer-Encoding") && coding.size() >= kChunked.size() &&
        EqualIgnoringCase(coding.substr(coding.size() - kChunked.size()), kChunked)) {
      return false;
    }
  }
  return true;
}

}  // namespace

class Client::Impl {
 public:
  Impl() {
    idle_.reserve(kIdleHandlesKept);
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
    // The handles go before the share they use.
    idle_.clear();
    if (share_ != nullptr) curl_share_cleanup(share_);
    if (global_code_ == CURLE_OK) curl_global_cleanup();
  }

  tl::expected<Response, Error> Send(const Request& request) {
    auto fail = [&request](ErrorKind kind, std::string_view detail) {
      return tl::unexpected(
          Error{kind, request.method + " " + request.url + ": " + std::string(detail)});
    };
    if (auto fault = FindRequestFault(request)) return fail(ErrorKind::kInvalidRequest, *fault);
    if (request.timeout.count() < 0 || request.stall_timeout.count() < 0) {
      return fail(ErrorKind::kInvalidRequest, "negative time-out");
    }
    if (request.connect_timeout.count() <= 0) {
      return fail(ErrorKind::kInvalidRequest, "connect time-out not positive");
    }
    if (global_code_ != CURLE_OK || share_ == nullptr) {
      return fail(ErrorKind::kTransport, "the HTTP library could not be initialised");
    }

    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    const std::string origin = OriginOf(request.url);
    Hop hop{request.method, request.url, &request.body};
    static const std::string kNoBody;
    for (long redirects = 0;; ++redirects) {
      std::chrono::milliseconds left = request.timeout;
      if (request.timeout.count() > 0) {
        left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                            std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(ErrorKind::kTimeout, "timed out during redirects");
      }
      std::string location;
      auto answer = Perform(request, hop, left, location);
      if (!answer) return fail(answer.error().kind, answer.error().message);
      if (!IsRedirect(answer->status) || location.empty()) return std::move(*answer);
      // A body goes to its own origin only: a redirect elsewhere is not followed, and its
      // answer is the result.
      const bool same_origin = OriginOf(location) == origin;
      if (!request.body.empty() && !same_origin) return std::move(*answer);

      if (redirects == kMaxRedirects) {
        return fail(ErrorKind::kRedirect,
                    "stopped after " + std::to_string(kMaxRedirects) + " redirects");
      }
      if (!StartsWithIgnoringCase(location, "http://") &&
          !StartsWithIgnoringCase(location, "https://")) {
        return fail(ErrorKind::kRedirect, "redirect to an address that is not http or https");
      }
      if (StartsWithIgnoringCase(hop.url, "https://") &&
          StartsWithIgnoringCase(location, "http://")) {
        return fail(ErrorKind::kRedirect, "redirect from https to http refused");
      }
      // Once another origin has been reached the credentials stay behind, even on the way back.
      hop.with_credentials = hop.with_credentials && same_origin;
      const bool as_get = answer->status == 303 ? hop.method != "HEAD"
                                                : answer->status <= 302 && hop.method == "POST";
      if (as_get) {
        hop.method = "GET";
        hop.body = &kNoBody;
      }
      hop.url = std::move(location);
    }
  }

 private:
  // One exchange of `hop`, without following a redirect: the answer, and in `location` the
  // address a redirect names (resolved against the hop's address).
  tl::expected<Response, Error> Perform(const Request& request, const Hop& hop,
                                        std::chrono::milliseconds timeout, std::string& location) {
    TransferHandle taken = TakeHandle();
    if (taken.curl == nullptr) {
      return tl::unexpected(Error{ErrorKind::kLocalResource, "out of memory"});
    }
    CURL* handle = taken.curl.get();
    Transfer transfer;
    transfer.max_body = request.max_body_bytes;
    transfer.handle = handle;
    transfer.traffic = taken.traffic.get();
    transfer.stall_timeout = request.stall_timeout;
    transfer.NoteMoved();
    std::array<char, CURL_ERROR_SIZE> error_text{};
    HeaderList headers;
    CURLcode code = Configure(taken, request, hop, timeout, transfer, error_text.data(), headers);
    closing_alert_arrived = false;
    // The errors the TLS library queues from here on are this transfer's.
    ERR_clear_error();
    if (code == CURLE_OK) code = curl_easy_perform(handle);
    const int tls_local_resource_error = code == CURLE_OK ? 0 : TakeLocalResourceErrorOfTls();
    const bool alert_arrived = closing_alert_arrived;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    long http_version = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &http_version);
    char* redirect = nullptr;
    if (code == CURLE_OK &&
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect != nullptr) {
      location = redirect;
    }
    ReturnHandle(std::move(taken));

    if (transfer.out_of_memory) {
      return tl::unexpected(Error{ErrorKind::kLocalResource, "answer too large to hold in memory"});
    }
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return tl::unexpected(
          Error{ErrorKind::kTooLarge,
                "answer body larger than " + std::to_string(request.max_body_bytes) + " bytes"});
    }
    if (transfer.stalled) {
      return tl::unexpected(
          Error{ErrorKind::kTimeout, "transfer stalled: no byte moved for " +
                                         std::to_string(request.stall_timeout.count()) + " s"});
    }
    if (code == CURLE_COULDNT_CONNECT && transfer.local_resource_error != 0) {
      return tl::unexpected(
          Error{ErrorKind::kLocalResource,
                os::ReadErrorNumber(transfer.local_resource_error, "create socket").message});
    }
    if (tls_local_resource_error != 0) {
      return tl::unexpected(Error{
          ErrorKind::kLocalResource,
          os::ReadErrorNumber(tls_local_resource_error,
                              error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code))
              .message});
    }
    if (code != CURLE_OK) {
      const std::string_view reason =
          error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code);
      return tl::unexpected(Error{FailureKindOf(code, reason), std::string(reason)});
    }
    if (!transfer.header_block_ended) {
      return tl::unexpected(
          Error{ErrorKind::kTransport, "answer cut off before the end of its headers"});
    }
    transfer.response.status = static_cast<int>(status);
    if (!alert_arrived && EndsWithTheTlsStream(hop, http_version, transfer.response)) {
      return tl::unexpected(Error{ErrorKind::kTransport,
                                  "answer without length or chunking ended by a connection "
                                  "closed without the TLS closing alert"});
    }
    return std::move(transfer.response);
  }

  CURLcode Configure(TransferHandle& handle, const Request& request, const Hop& hop,
                     std::chrono::milliseconds timeout, Transfer& transfer, char* error_text,
                     HeaderList& headers) {
    const bool sends_body = !hop.body->empty() || hop.method == "POST" || hop.method == "PUT";
    if (!BuildHeaderList(request, hop, sends_body, headers)) return CURLE_OUT_OF_MEMORY;

    const auto as_long = [](auto count) {
      return count > LONG_MAX ? LONG_MAX : static_cast<long>(count);
    };
    const std::string ca_file = os::Environment("SSL_CERT_FILE");
    const std::string ca_dir = os::Environment("SSL_CERT_DIR");

    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(handle.curl.get(), option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_SHARE, share_);
    // Time-outs must not rely on signals, which belong to the program and its other threads.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, hop.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    // Redirects are followed here, hop by hop, so that each hop's headers can be chosen.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_CONNECTTIMEOUT_MS, as_long(request.connect_timeout.count()));
    set(CURLOPT_TIMEOUT_MS, as_long(timeout.count()));
    if (request.stall_timeout.count() > 0) {
      set(CURLOPT_XFERINFOFUNCTION, &WatchForStall);
      set(CURLOPT_XFERINFODATA, &transfer);
      set(CURLOPT_NOPROGRESS, 0L);
    }
    set(CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    set(CURLOPT_OPENSOCKETDATA, &transfer);
    set(CURLOPT_SOCKOPTFUNCTION, &RecordOpenedSocket);
    set(CURLOPT_SOCKOPTDATA, handle.traffic.get());
    set(CURLOPT_CLOSESOCKETFUNCTION, &CloseRecordedSocket);
    set(CURLOPT_CLOSESOCKETDATA, handle.traffic.get());
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    // A proxy's answer to the tunnel request is not the server's answer.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // An announced length above the bound ends the exchange before the body is read.
    set(CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(request.max_body_bytes,
                                                        std::numeric_limits<curl_off_t>::max())));
    if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
    if (!ca_dir.empty()) set(CURLOPT_CAPATH, ca_dir.c_str());
    set(CURLOPT_SSL_CTX_FUNCTION, &WatchForClosingAlert);
    set(CURLOPT_WRITEFUNCTION, &CollectBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, &CollectHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_HTTPHEADER, headers.get());

    if (hop.method == "GET" && !sends_body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD" && !sends_body) {
      set(CURLOPT_NOBODY, 1L);
    } else {
      if (hop.method != "POST") set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
      if (sends_body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        set(CURLOPT_POSTFIELDS, hop.body->data());
      }
    }
    return code;
  }

  // A handle whose curl is null when none could be made.
  TransferHandle TakeHandle() {
    {
      std::scoped_lock lock(idle_mutex_);
      if (!idle_.empty()) {
        TransferHandle handle = std::move(idle_.back());
        idle_.pop_back();
        return handle;
      }
    }
    try {
      return {std::make_unique<ConnectionTraffic>(),
              std::unique_ptr<CURL, CleanUpHandle>(curl_easy_init())};
    } catch (const std::bad_alloc&) {
      return {};
    }
  }

  // A reset handle keeps its open connections for the next request to the same server.
  void ReturnHandle(TransferHandle handle) {
    curl_easy_reset(handle.curl.get());
    std::scoped_lock lock(idle_mutex_);
    // Room for them all is made up front, so keeping one cannot fail.
    if (idle_.size() < kIdleHandlesKept) idle_.push_back(std::move(handle));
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
  std::vector<TransferHandle> idle_;
};

Client& Client::Shared() {
  static Client client;
  return client;
}

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() = default;

tl::expected<Response, Error> Client::Send(const Request& request) {
  try {
    return impl_->Send(request);
  } catch (const std::bad_alloc&) {
    return tl::unexpected(
        Error{ErrorKind::kLocalResource, request.method + " " + request.url + ": out of memory"});
  }
}

}  // namespace platform::http
