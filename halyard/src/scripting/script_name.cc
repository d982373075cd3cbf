#include "halyard/src/scripting/script_name.h"

#include "platform/crypto/digest.h"

namespace halyard::scripting {

std::string script_sha1_hex(std::string_view script) { return platform::crypto::Sha1Hex(script); }

}  // namespace halyard::scripting
