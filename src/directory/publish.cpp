/*
 * Reads a file host's index and registers the servers in it whose manifest URLs no directory is
 * known to list. publish_backend checks the URL, fetches the index, gathers the listed manifest
 * URLs through listed_manifests, and only then walks the entries. The manifest URL is a server's
 * identity throughout: the set is read from the directories once, consulted before each creation
 * and grown after each success. A failure up to the index ends the call, while a failed
 * registration goes into the report and the walk continues.
 */
#include "directory/publish.hpp"

#include "app/http_clients.hpp"
#include "directory/config.hpp"
#include "directory/rest.hpp"
#include "directory/servers.hpp"
#include "platform/http/client.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"
#include "platform/url/url_safety.hpp"

#include <set>

namespace tarnavel::directory {

namespace http = platform::http;
namespace json = platform::json;
using platform::Result;
using platform::runtime::Task;
using Listings = std::vector<app::ServerListing>;

namespace {

// A client that could not be built is replaced by a default-constructed one. The build error is
// dropped here, so callers have no failure to handle at this point.
http::Client client_or_default(Result<http::Client> built) { return built ? std::move(*built) : http::Client(); }

std::string status_error(const http::Response& r) { return http::status_error_text(r.status, r.url); }

// Null covers three cases alike: no parent value, no such member, and a member that is not a
// string. The result points into the JSON tree, so it must not outlive the parsed document.
const std::string* string_at(const json::Value* v, std::string_view key) {
  const json::Value* m = v ? v->find(key) : nullptr;
  return m ? m->if_string() : nullptr;
}

// The listing to create for one index entry.
app::args::NewServer new_server_for(const json::Value& entry, const std::string& name, std::string manifest_url) {
  app::args::NewServer s;
  s.name = name;
  if (auto banner = string_at(&entry, "banner")) s.banner_url = *banner;
  s.manifest_url = std::move(manifest_url);
  s.visibility = "public";
  const json::Value* minecraft = entry.find("minecraft");
  // Anything but an object counts as absent, so both lookups below find nothing and the version
  // stays unset.
  if (minecraft && !minecraft->is_object()) minecraft = nullptr;
  if (auto version = string_at(minecraft, "version")) s.minecraft_version = *version;
  const json::Value* loader = minecraft ? minecraft->find("loader") : nullptr;
  // The loader needs an object with a string "type": {"loader":{"type":"fabric"}} gives "fabric",
  // while {"loader":"fabric"} gives "vanilla".
  const std::string* type = string_at(loader && loader->is_object() ? loader : nullptr, "type");
  s.loader = type ? *type : "vanilla";
  return s;
}

// Manifest URLs the directories list now; a directory that cannot be read
// contributes nothing.
Task<std::set<std::string>> listed_manifests(tarnavel::app::Endpoints endpoints, std::string account_token) {
  auto client = client_or_default(tarnavel::app::http_client(endpoints));
  std::set<std::string> listed;
  // The empty query asks for the unfiltered listing, since list_servers_call then adds no "q"
  // parameter.
  DirectoryCallFn<Listings> list = [](http::Client c, std::string d, std::string token) {
    return directory_list_servers(c, d, std::optional<std::string>(std::move(token)), "");
  };
  for (const auto& directory : configured_directory_urls("", endpoints)) {
    auto listing = call_with_session<Listings>(client, directory, account_token, list);
    auto servers = co_await std::move(listing);
    if (!servers) continue;
    for (const auto& s : *servers) listed.insert(s.manifest_url);
  }
  co_return listed;
}

}  // namespace

Task<Result<PublishReport>> publish_backend(tarnavel::app::Endpoints endpoints, std::string backend_url,
                                            std::string account_token) {
  const std::string backend = normalize_directory_url(backend_url);
  if (backend.empty()) co_return platform::fail("backend URL is empty");
  // The normalized form is checked, the same string the request and the manifest URLs are built
  // from.
  if (!platform::url::is_secure_url(backend))
    co_return platform::fail("backend must be https (http is allowed for LAN hosts only)");

  auto backend_client = client_or_default(tarnavel::app::http_client_default(endpoints));
  auto request = http::Request::get(backend + "/servers");
  request.total_timeout = kBackendIndexLimit;
  auto sending = backend_client.send(std::move(request));
  auto response = co_await std::move(sending);
  // A refused hop is told as itself: the backend answered, and where it
  // pointed is refused.
  if (!response && http::is_refused_hop(response.error())) co_return platform::fail(std::move(response).error());
  if (!response) co_return platform::fail("backend unreachable: " + platform::error_string(response.error()));
  // A status outside 400 to 599 falls through to the parser, so its body must still be a valid
  // index.
  if (response->status >= 400 && response->status <= 599)
    co_return platform::fail("backend /servers failed: " + status_error(*response));
  auto index = json::parse(response->body);
  if (!index) co_return platform::fail("invalid backend index: " + platform::error_string(index.error()));
  const json::Value* servers = index->find("servers");
  // These pointers reach into `index`, which stays in the coroutine frame across the awaits of the
  // loop below.
  const json::Array* entries = servers ? servers->if_array() : nullptr;
  if (!entries || entries->empty()) co_return platform::fail("this backend hosts no servers");

  auto reading = listed_manifests(endpoints, account_token);
  std::set<std::string> listed = co_await std::move(reading);

  PublishReport report;
  for (const json::Value& entry : *entries) {
    const std::string* id = string_at(&entry, "id");
    // An entry without a usable id leaves no trace in the report, neither as skipped nor as an
    // error.
    if (!id || id->empty()) continue;
    std::string manifest_url = backend + "/servers/" + *id + "/manifest";
    const std::string* named = string_at(&entry, "name");
    const std::string name = named ? *named : *id;
    // The comparison is exact, text against text. An id that occurs twice in the index is
    // published once, and its second entry lands in `skipped` because the first success was added
    // to the set.
    if (listed.contains(manifest_url)) {
      report.skipped.push_back(name);
      continue;
    }
    auto job = create_server_job(endpoints, account_token, new_server_for(entry, name, manifest_url));
    auto fan_out = fan_out_directories<app::ServerListing>(configured_directory_urls("", endpoints), job);
    auto collected = co_await std::move(fan_out);
    // Errors are kept even when a listing came back, so one server can appear in `published` and
    // still have left errors.
    report.errors.insert(report.errors.end(), collected.errors.begin(), collected.errors.end());
    if (collected.value) {
      listed.insert(manifest_url);
      report.published.push_back(std::move(*collected.value));
    } else {
      report.errors.push_back(name + ": not registered");
    }
  }
  co_return report;
}

}  // namespace tarnavel::directory
