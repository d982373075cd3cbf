#include "confab/internal/crash/stack_text.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace confab::internal::crash {
namespace {

std::string Hex(std::uintptr_t value) {
  char text[2 + 16 + 1];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, value);
  return text;
}

std::string Demangled(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

// "module(function+0x1f) [0x...]", or "module(+0x...) [0x...]" with the offset in the module
// when no exported symbol covers the address.
std::string FrameText(void* frame, bool faulting) {
  const auto address = reinterpret_cast<std::uintptr_t>(frame);
  Dl_info info{};
  // A return address lies after its call: when the call ends its function (a call that never
  // returns), the address is already past the function's end, so the byte before it is looked
  // up. A faulting instruction may be a function's first (a stack overflow faults there).
  const std::uintptr_t lookup = faulting ? address : address - 1;
  if (address == 0 || ::dladdr(reinterpret_cast<void*>(lookup), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "? [" + Hex(address) + "]";
  }
  std::string where;
  if (info.dli_sname != nullptr) {
    where = Demangled(info.dli_sname) + "+" +
            Hex(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
  } else {
    where = "+" + Hex(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  }
  return std::string(info.dli_fname) + "(" + where + ") [" + Hex(address) + "]";
}

}  // namespace

std::string StackText(void* const* frames, int count, const void* faulting) {
  std::string stack;
  for (int i = 0; i < count; ++i) {
    stack += FrameText(frames[i], frames[i] == faulting);
    stack += '\n';
  }
  return stack;
}

}  // namespace confab::internal::crash
