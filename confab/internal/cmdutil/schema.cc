/*
 * Gets the schema of an API command, from a cache in the configuration folder when it can and from
 * the REST API otherwise. GetAPISchema looks in the cache, takes the lock of that command name,
 * looks again and only then fetches and saves. Cache trouble is logged and counts as a miss or a
 * skipped save, so the only error a caller sees comes from the fetch.
 */
#include <map>
#include <mutex>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/core/filecache/filecache.h"
#include "confab/internal/log/log.h"
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"

namespace confab::internal::cmdutil {
namespace {

using exception::Error;

std::string schemaCacheKey(const std::string& api_cmd) { return api_cmd + ".json"; }

// The schema cache of this process, over "cache/schema" in the configuration folder; made again
// only when that folder changes.
core::filecache::Cache& SchemaCache() {
  static std::mutex mutex;
  static std::unique_ptr<core::filecache::Cache> cache;
  static std::string folder;
  std::scoped_lock lock(mutex);
  const std::string wanted = config::GetConfigDir() + "/cache/schema";
  if (!cache || folder != wanted) {
    cache = core::filecache::New(wanted);
    folder = wanted;
  }
  return *cache;
}

// One lock per API command name, made on first use and kept.
std::mutex& apiSchemaFetchMutex(const std::string& api_cmd) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::scoped_lock lock(guard);
  // The guard protects the map, not the fetch. Each mutex sits behind a unique_ptr and is never
  // erased, so the returned reference stays good after the guard is released and while other names
  // are added.
  auto& slot = locks[api_cmd];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::optional<APISchema> loadSchemaCache(const context::Context& ctx, const std::string& api_cmd) {
  if (api_cmd.empty()) return std::nullopt;
  auto payload = SchemaCache().Get(schemaCacheKey(api_cmd));
  if (!payload) {
    log::Errorf(ctx, "load api schema cache failed, apiCmd=%s, err=%v", api_cmd, payload.error());
    return std::nullopt;
  }
  // The outer result tells whether the read worked, the inner one whether there was an entry. A
  // plain miss is normal and isn't logged.
  if (!*payload) return std::nullopt;
  APISchema schema;
  // A stored payload that can't be decoded counts as a miss, so GetAPISchema goes on to fetch a
  // new schema.
  if (auto decoded = platform::json::Decode(**payload, schema); !decoded) {
    log::Errorf(ctx, "unmarshal api schema cache failed, apiCmd=%s, err=%v", api_cmd,
                decoded.error().message);
    return std::nullopt;
  }
  return schema;
}

void saveSchemaCache(const context::Context& ctx, const std::string& api_cmd,
                     const APISchema& schema) {
  // The schema itself decides whether it is kept: it needs a cache configuration with the switch
  // on and a TTL above 0. The TTL counts in seconds, so 600 keeps it for ten minutes.
  if (api_cmd.empty() || !schema.CacheConfig || !schema.CacheConfig->Switch ||
      schema.CacheConfig->TTL <= 0) {
    return;
  }
  auto json = platform::json::Encode(schema);
  if (!json) {
    log::Warnf(ctx, "marshal api schema for cache failed, apiCmd=%s, err=%v", api_cmd,
               json.error().message);
    return;
  }
  auto stored = SchemaCache().Set(schemaCacheKey(api_cmd), *json,
                                  std::chrono::seconds(schema.CacheConfig->TTL));
  if (!stored) {
    log::Warnf(ctx, "save api schema cache failed, apiCmd=%s, err=%v", api_cmd, stored.error());
  }
}

tl::expected<APISchema, Error> fetchSchemaFromRemote(const context::Context& ctx,
                                                     const std::string& api_cmd, Confab& app) {
  core::thttp::Request request;
  request.ApiURI = "/v1/api/compact-schema";
  // Without a user configuration the key is still sent, with an empty value.
  request.QueryParams.Set("operator_id", app.UserConfig ? app.UserConfig->OpenId : "");
  request.QueryParams.Set("operator_id_type", "2");
  request.QueryParams.Set("cmd", api_cmd);
  request.QueryParams.Set("source", "CLI");
  auto rsp = proxy::rest_proxy::RequestProxy(ctx, "GET", app, request);
  if (!rsp) return tl::unexpected(rsp.error());
  APISchema schema;
  if (auto decoded = platform::json::Decode(rsp->Data, schema); !decoded) {
    log::Errorf(ctx, "unmarshal api schema failed, err: %v", decoded.error().message);
    return tl::unexpected(Error::New(decoded.error().message));
  }
  return schema;
}

}  // namespace

tl::expected<APISchema, Error> GetAPISchema(const context::Context& ctx, const std::string& api_cmd,
                                            Confab& app) {
  // This first look takes no fetch lock, so a cached schema is returned without waiting for
  // another thread's request.
  if (auto cached = loadSchemaCache(ctx, api_cmd)) return std::move(*cached);
  std::scoped_lock lock(apiSchemaFetchMutex(api_cmd));
  // Threads that missed together queue on the lock, and the first one through fetches and saves.
  // The others find its entry on this second look; without it each would send the same request
  // again. When the schema may not be cached, they still fetch, one after another. Other command
  // names have their own lock and don't wait.
  if (auto cached = loadSchemaCache(ctx, api_cmd)) return std::move(*cached);
  auto fetched = fetchSchemaFromRemote(ctx, api_cmd, app);
  if (!fetched) return tl::unexpected(fetched.error());
  saveSchemaCache(ctx, api_cmd, *fetched);
  return std::move(*fetched);
}

}  // namespace confab::internal::cmdutil
