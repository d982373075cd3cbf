#include <unistd.h>

#include "platform/os/owned_descriptor.h"

namespace platform::os {

void OwnedDescriptor::Reset(int descriptor) {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = descriptor;
}

int OwnedDescriptor::Close() {
  // A close interrupted by a signal has still released the descriptor on this system, so it is
  // never retried.
  const int result = descriptor_ >= 0 ? ::close(descriptor_) : 0;
  descriptor_ = -1;
  return result;
}

}  // namespace platform::os
