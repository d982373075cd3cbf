// Runs the HTTPS fake of tests/fakes as a child process, serving its probe routes on 127.0.0.1
// with a throwaway CA: the one of the folder that HTTPS_FAKE_CERTIFICATES names (ctest makes it
// once per run), else one the child makes for itself.
//
// Threading: one thread starts and stops it; any thread may use its address.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::http {

class FakeService {
 public:
  FakeService() = default;
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  // Closes the child's standard input, which tells it to stop at once, and waits for it.
  ~FakeService();

  // Starts the child and reads the line naming its port and CA; gives the failure, else "".
  std::string Start();

  int port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }
  std::string Url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
  std::string ca_file_;
};

}  // namespace platform::http
