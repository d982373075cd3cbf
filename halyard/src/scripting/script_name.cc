#include "halyard/src/scripting/script_name.h"

#include "halyard/src/scripting/text_memo.h"
#include "platform/crypto/digest.h"

namespace halyard::scripting {

namespace {

// Names already worked out, per thread: a script that is run again is not digested again.
constexpr std::size_t kMostNames = 1024;
constexpr std::size_t kMostNamedBytes = std::size_t{4} << 20;

}  // namespace

std::string script_sha1_hex(std::string_view script) {
  thread_local TextMemo<std::string> names(kMostNames, kMostNamedBytes);
  if (const std::string* name = names.find(script)) return *name;
  std::string name = platform::crypto::Sha1Hex(script);
  names.keep(script, name, name.size());
  return name;
}

}  // namespace halyard::scripting
