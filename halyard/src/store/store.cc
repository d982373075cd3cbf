#include "halyard/src/store/store.h"

namespace halyard::store {

Store::Store() : Store(steady_clock()) {}

Store::Store(MonotonicClock clock) : data_(std::move(clock)), scripts_(0, BytesHash::fresh()) {}

Store::~Store() = default;

}  // namespace halyard::store
