#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"

namespace confab::internal::cmdutil::apicmdctx {
namespace {

// Its address is the key; no other package can name it.
struct apiCmdCtxKey {};
constexpr apiCmdCtxKey kKey;

}  // namespace

context::Context Inject(const context::Context& ctx, std::string name) {
  return ctx.WithValue(&kKey, std::move(name));
}

std::string Get(const context::Context& ctx) { return ctx.Value(&kKey).value_or(""); }

}  // namespace confab::internal::cmdutil::apicmdctx
