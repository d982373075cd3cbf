/*
 * Checks who owns a descriptor by asking the kernel: the raw number is taken first, then a scope
 * end, a move, Close() or Release() happens, and fcntl tells whether that number is still open. A
 * closed number is free for the next open in the process, so nothing may open a descriptor between
 * the closing and the check.
 */
#include "platform/os/owned_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace platform::os {
namespace {

bool IsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Both ends of a new pipe, each owned.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end.Reset(ends[0]);
    write_end.Reset(ends[1]);
  }
  OwnedDescriptor read_end;
  OwnedDescriptor write_end;
};

TEST(OwnedDescriptorTest, ClosesWhenItGoes) {
  int raw = -1;
  {
    Pipe pipe;
    raw = pipe.read_end.get();
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(OwnedDescriptorTest, MoveHandsTheDescriptorOver) {
  Pipe pipe;
  const int raw = pipe.read_end.get();
  OwnedDescriptor taken(std::move(pipe.read_end));
  EXPECT_EQ(taken.get(), raw);
  EXPECT_FALSE(pipe.read_end.valid());
  OwnedDescriptor assigned;
  assigned = std::move(taken);
  EXPECT_EQ(assigned.get(), raw);
  EXPECT_TRUE(IsOpen(raw));
  // Assigning over a held descriptor closes it.
  const int other = pipe.write_end.get();
  assigned = std::move(pipe.write_end);
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(assigned.get(), other);
}

TEST(OwnedDescriptorTest, CloseReportsAndReleaseKeepsOpen) {
  Pipe pipe;
  const int raw = pipe.read_end.get();
  EXPECT_EQ(pipe.read_end.Close(), 0);
  EXPECT_FALSE(pipe.read_end.valid());
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(pipe.read_end.Close(), 0);  // nothing held: nothing to close

  // After Release the Pipe's destructor no longer closes this descriptor, so the test has to close
  // it by hand.
  const int kept = pipe.write_end.Release();
  EXPECT_FALSE(pipe.write_end.valid());
  EXPECT_TRUE(IsOpen(kept));
  ::close(kept);
}

}  // namespace
}  // namespace platform::os
