#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"

namespace confab::internal::cmdutil::apicmdctx {
namespace {

// Its address is the key; no other package can name it.
struct apiCmdCtxKey {};
constexpr apiCmdCtxKey kKey;

}  // namespace

context::Context Inject(const context::Context& ctx, std::string name) {
  return ctx.WithValue(&kKey, std::any(std::move(name)));
}

std::string Get(const context::Context& ctx) {
  const std::string* name = ctx.Value<std::string>(&kKey);
  return name != nullptr ? *name : "";
}

}  // namespace confab::internal::cmdutil::apicmdctx
