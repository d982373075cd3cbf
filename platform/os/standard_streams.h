// The standard streams of a command-line program: descriptors 0, 1 and 2 kept taken, and
// std::cout and std::cerr written through checked writers, so that a program can tell whether
// everything it printed arrived.
//
// Each writer holds what it is given until a line ends (or 64 KiB have gathered), then writes
// it whole with WriteAll (write_all.h): short writes are continued and a descriptor left
// non-blocking is waited on, so each line reaches a pipe or a file when it is printed, and a
// slow reader gets all of it. The first failed write (no space, a file-size limit, a closed or
// bad descriptor) is kept: that stream then drops everything after it and its ostream turns
// bad. A write to a pipe whose reader has gone still raises SIGPIPE as usual.
//
// Threading: StartStandardStreams runs once, first in main, before other threads start. The
// streams may then be written from any thread, and FlushStandardStreams called from any thread.
#pragma once

#include <tl/expected.hpp>

#include "platform/os/os.h"

namespace platform::os {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes a standard stream's number. Descriptors 1 and 2 are opened for reading
// only: output to a stream that was closed still fails (EBADF) and is reported as such. Then
// puts std::cout on descriptor 1 and std::cerr on descriptor 2 through checked writers;
// std::cerr, too, writes whole lines.
void StartStandardStreams();

// Writes out what both writers hold. The first failed write of standard output, else of
// standard error, since the start: "write standard output: No space left on device" with the
// error number. Success when StartStandardStreams never ran.
tl::expected<void, Error> FlushStandardStreams();

}  // namespace platform::os
