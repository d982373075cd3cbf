// What the connections of one transfer handle have moved, as the system counts it on each
// socket: every byte received and every byte sent that the peer acknowledged, framing included
// (TLS records, a proxy's tunnel answer, status lines, headers and chunk sizes), so that a
// transfer whose answer or request creeps along byte by byte is seen to move whatever part of
// the exchange the bytes belong to. A handle runs one transfer at a time, and the connections it
// keeps idle meanwhile move nothing but, at most, a closing word from their server. Internal to
// platform/http.
//
// Threading: a record belongs to one transfer handle and is used on the thread running it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::http {

class ConnectionTraffic {
 public:
  // Returns false when the socket could not be recorded (out of memory).
  bool Opened(int socket);
  void Closed(int socket);

  // The bytes moved so far on the recorded sockets that the system counts for. Only a change
  // means something: a socket's count only grows, and one opened or closed changes the sum.
  std::uint64_t BytesMoved() const;

 private:
  std::vector<int> sockets_;
};

}  // namespace platform::http
