/*
 * Closes the store, then answers with None as an already resolved reply.
 */
#include "halyard/src/lib/lifecycle_methods.h"

#include "halyard/src/lib/result_objects.h"

namespace halyard::lib {

Result<Ref> CloseMethod::run(HalyardObject& self) {
  self.store->close();
  return resolved(none_object());
}

}  // namespace halyard::lib
