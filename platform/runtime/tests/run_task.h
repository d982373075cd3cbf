// Runs a task on the scheduler and blocks the test thread until it ends.
#pragma once

#include <gtest/gtest.h>

#include "platform/runtime/scheduler.h"

namespace platform::runtime::testing {

template <typename T>
T run_task(Task<T> task) {
  auto result = spawn(std::move(task)).block();
  if (!result) ADD_FAILURE() << "task ended with: " << result.error().message;
  if constexpr (!std::is_void_v<T>) return std::move(result).value_or(T{});
}

}  // namespace platform::runtime::testing
