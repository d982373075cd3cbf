#include "platform/http/connection_traffic.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <new>

namespace platform::http {
namespace {

// Zero for a socket the system keeps no such count for (not TCP, or a kernel too old to fill
// the fields in).
std::uint64_t BytesMovedOn(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  constexpr std::size_t kNeeded =
      std::max(offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked,
               offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received);
  if (length < kNeeded) return 0;
  return info.tcpi_bytes_acked + info.tcpi_bytes_received;
}

}  // namespace

bool ConnectionTraffic::Opened(int socket) {
  try {
    sockets_.push_back(socket);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ConnectionTraffic::Closed(int socket) { std::erase(sockets_, socket); }

std::uint64_t ConnectionTraffic::BytesMoved() const {
  std::uint64_t moved = 0;
  for (int socket : sockets_) moved += BytesMovedOn(socket);
  return moved;
}

}  // namespace platform::http
