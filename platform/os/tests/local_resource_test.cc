#include "platform/os/local_resource.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace platform::os {
namespace {

// Memory, a thread (refused with EAGAIN), descriptors and buffers that cannot be had name their
// cause; any other failure is none of this machine's resources.
TEST(LocalResource, TheExceptionsOfResourcesThatRanOutNameTheirCause) {
  const auto system = [](std::errc code, const char* what) {
    return std::system_error(std::make_error_code(code), what);
  };
  EXPECT_EQ(LocalResourceCause(std::bad_alloc()), "out of memory");
  EXPECT_EQ(LocalResourceCause(std::bad_array_new_length()), "out of memory");
  EXPECT_EQ(LocalResourceCause(system(std::errc::resource_unavailable_try_again, "start x")),
            "start x: Resource temporarily unavailable");
  EXPECT_EQ(LocalResourceCause(system(std::errc::too_many_files_open, "open y")),
            "open y: Too many open files");
  EXPECT_EQ(LocalResourceCause(system(std::errc::not_enough_memory, "map z")),
            "map z: Cannot allocate memory");
  EXPECT_EQ(LocalResourceCause(system(std::errc::permission_denied, "open y")), std::nullopt);
  EXPECT_EQ(LocalResourceCause(std::runtime_error("Resource temporarily unavailable")),
            std::nullopt);
  EXPECT_EQ(LocalResourceMessage("out of memory"),
            "local resource error, please free system resources and retry: out of memory");
}

}  // namespace
}  // namespace platform::os
