// Every throw in the process passes through __cxa_throw, the C++ runtime's entry that starts the
// unwinding. Defining it here puts this one in front of the runtime's own: it notes the
// thrown object and the stack on the throwing thread, then hands over to the runtime's entry
// unchanged. The notes are fixed-size thread-local records, so a throw of std::bad_alloc under
// memory exhaustion needs no memory to take one.
//
// This file must not include <cxxabi.h>, which declares the runtime's entry with a typed
// second parameter.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>

#include "confab/internal/crash/crash.h"
#include "confab/internal/crash/stack_text.h"

namespace confab::internal::crash {
namespace {

struct ThrowSite {
  const void* object = nullptr;
  int count = 0;
  void* frames[kMaxFrames];
};

// The last throws on this thread, newest at `next - 1`. More than one are kept because code that
// runs while an exception travels (a destructor, a handler that logs) may throw and catch its
// own. An exception's object lives from its throw until its last handler ends, so no two live
// exceptions share an address, and the newest record for an address belongs to the live one.
struct ThrowSites {
  static constexpr unsigned kKept = 8;
  ThrowSite sites[kKept];
  unsigned next = 0;

  ThrowSite& Take() { return sites[next++ % kKept]; }
  const ThrowSite* Find(const void* object) const {
    for (unsigned back = 1; back <= kKept && back <= next; ++back) {
      const ThrowSite& site = sites[(next - back) % kKept];
      if (object == nullptr || site.object == object) return &site;
    }
    return nullptr;
  }
};

thread_local ThrowSites throws;

// The first backtrace loads the unwinder, which allocates; taking one now spares the first
// throw (a bad_alloc, perhaps) that cost.
const bool kUnwinderLoaded = [] {
  void* frame[1];
  return ::backtrace(frame, 1) >= 0;
}();

}  // namespace

std::string ThrownStack(const void* object) {
  (void)kUnwinderLoaded;
  if (const ThrowSite* site = throws.Find(object)) return StackText(site->frames, site->count);
  return CurrentStack();
}

}  // namespace confab::internal::crash

// The type is passed through untouched, so it is declared as the compiler declares the entry
// itself: an untyped pointer.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static const Throw runtime_throw = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (runtime_throw == nullptr) std::abort();
  auto& site = confab::internal::crash::throws.Take();
  site.object = object;
  site.count = ::backtrace(site.frames, confab::internal::crash::kMaxFrames);
  runtime_throw(object, type, destroy);
  __builtin_unreachable();
}
