// Which wake-up signal a data command calls for, and on which of its results. The rule sits
// beside its store operation (list.h, stream.h): the Store's operation fires by it once the key
// map's lock is given back, and the script command table reads it to make a script run's
// wake-up requests, so the two doors cannot drift apart.
//
// Threading: plain constants.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "halyard/src/store/store_error.h"

namespace halyard::store {

enum class WakeTarget : std::uint8_t { kNone, kList, kStream };

// Which successful results call for the wake-up.
enum class WakeWhen : std::uint8_t {
  kSucceeded,  // every result but an error
  kGaveValue,  // a result that holds a value (an element moved), not none
  kAboveZero,  // a count above 0
};

struct WakeRule {
  WakeTarget target = WakeTarget::kNone;
  WakeWhen when = WakeWhen::kSucceeded;

  template <typename T>
  constexpr bool calls_for(const StoreResult<T>& result) const {
    if (target == WakeTarget::kNone || !result) return false;
    switch (when) {
      case WakeWhen::kSucceeded:
        return true;
      case WakeWhen::kGaveValue:
        if constexpr (requires { result->has_value(); }) return result->has_value();
        return true;
      case WakeWhen::kAboveZero:
        if constexpr (std::is_arithmetic_v<T>) return *result > 0;
        return true;
    }
    return false;
  }
};

inline constexpr WakeRule kWakesNobody{};

}  // namespace halyard::store
