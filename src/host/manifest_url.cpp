/*
 * Splits a manifest URL into the host's base address and the server id, and builds administration
 * addresses from the two. Both readers rest on one check that the path ends in a manifest segment.
 */
#include "host/manifest_url.hpp"

#include "platform/text/case.hpp"
#include "platform/url/form.hpp"
#include "platform/url/url.hpp"

namespace tarnavel::host {

namespace {

using platform::url::Url;

// The parsed URL when its path ends in a manifest segment.
std::optional<Url> manifest_url(std::string_view text) {
  auto url = Url::parse(text);
  // An opaque path, as in mailto:x, has no segments to read.
  if (!url || url->has_opaque_path()) return std::nullopt;
  const auto& segments = url->path_segments();
  if (segments.empty()) return std::nullopt;
  // "manifest.json.json" shrinks to "manifest" and passes. The suffix is matched in lower case
  // only, so "manifest.JSON" is refused, although "MANIFEST.json" passes.
  std::string_view last = segments.back();
  while (last.ends_with(".json")) last.remove_suffix(5);
  if (!platform::text::iequals_ascii(last, "manifest")) return std::nullopt;
  return std::move(*url);
}

}  // namespace

std::optional<std::string> host_base_from_manifest_url(std::string_view manifest) {
  auto url = manifest_url(manifest);
  if (!url || !url->has_host() || url->hostname().empty()) return std::nullopt;
  return url->scheme() + "://" + url->host();
}

std::optional<std::string> server_id_from_manifest_url(std::string_view manifest) {
  auto url = manifest_url(manifest);
  if (!url) return std::nullopt;
  const auto& segments = url->path_segments();
  // The size test comes first because the subtraction is unsigned and would wrap. For
  // /servers/7/manifest there are three segments: index 0 is "servers" and index 1, "7", is the
  // id.
  if (segments.size() < 3 || !platform::text::iequals_ascii(segments[segments.size() - 3], "servers"))
    return std::nullopt;
  return segments[segments.size() - 2];
}

platform::Result<HostAddress> parse_manifest_url(std::string_view manifest) {
  auto base = host_base_from_manifest_url(manifest);
  if (!base) return platform::fail("URL de manifest invalide");
  auto id = server_id_from_manifest_url(manifest);
  if (!id) return platform::fail("URL de manifest sans /servers/<id>");
  return HostAddress{std::move(*base), std::move(*id)};
}

platform::Result<std::string> host_fs_url(std::string_view base, std::string_view server_id, std::string_view suffix,
                                          std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // The id is joined as the parsed URL wrote it; encoding it again would turn %20 into %2520.
  std::string joined = std::string(base) + "/admin/servers/" + std::string(server_id) + "/fs" + std::string(suffix);
  auto url = Url::parse(joined);
  if (!url) return platform::fail(url.error());
  std::string query = url->query() && !url->query()->empty() ? *url->query() + "&" : std::string();
  // Encoding keeps the path a single pair: a&b becomes path=a%26b.
  query += "path=" + platform::url::form_encode(path);
  url->set_query(std::move(query));
  return url->href();
}

std::string admin_url(const HostAddress& host, std::string_view rest) {
  return host.base + "/admin/servers/" + host.server_id + std::string(rest);
}

}  // namespace tarnavel::host
