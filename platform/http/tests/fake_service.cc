/*
 * Spawns a Python script with its standard input and output on pipes, then learns the port and CA
 * path from the first line it prints. Start must succeed before Url gives a usable address. The
 * write end of the input pipe stays open for the object's life, and closing it in the destructor
 * ends the child.
 */
#include "platform/http/tests/fake_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace platform::http {
namespace {

// Reads one line, byte by byte, so nothing after it is taken from the pipe.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    // A read of 0 means the writer has gone, so a line cut short comes back as it is, and a child
    // that prints nothing gives "".
    ssize_t count = read(fd, &c, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

std::string FakeService::Start() {
  int input[2];
  int output[2];
  // With O_CLOEXEC the child keeps just the two ends copied by dup2 below. Were it to inherit
  // input[1], closing input_ here would never give it an end of file.
  if (pipe2(input, O_CLOEXEC) != 0) return std::strerror(errno);
  if (pipe2(output, O_CLOEXEC) != 0) return std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  char python[] = PYTHON_PROGRAM;
  char script[] = HTTPS_FAKE_SCRIPT;
  // The fake needs the standard library only; leaving out the site start-up halves its start.
  char no_site[] = "-S";
  char command[] = "serve";
  char* certificates = std::getenv("HTTPS_FAKE_CERTIFICATES");
  // A null here ends argv early, so without a folder the script gets "serve" alone.
  if (certificates != nullptr && *certificates == '\0') certificates = nullptr;
  char* argv[] = {python, no_site, script, command, certificates, nullptr};
  int result = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of output[1], or ReadLine would wait forever on a child that
  // died silently.
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  if (result != 0) {
    pid_ = -1;
    close(output[0]);
    return std::strerror(result);
  }
  const std::string line = ReadLine(output[0]);
  close(output[0]);
  const auto ca_at = line.find(" ca=");
  if (line.rfind("port=", 0) != 0 || ca_at == std::string::npos)
    return "the fake said \"" + line + "\"";
  // For "port=8443 ca=/tmp/ca.pem", ca_at is 9, so the port is the 4 characters from 5 and the
  // path starts at 13.
  port_ = std::stoi(line.substr(5, ca_at - 5));
  ca_file_ = line.substr(ca_at + 4);
  return "";
}

std::string FakeService::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

FakeService::~FakeService() {
  // This must come before waitpid, which would otherwise wait for a child still waiting for its
  // input to end.
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace platform::http
