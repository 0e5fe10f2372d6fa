/*
 * Turns a pack archive into a descriptor with a usable file list, starting from an archive on disk
 * or from a catalogue reference. Both ways read the archive on a blocking task, then send a
 * CurseForge pack's references through the resolver and put its answer in place of the pack's file
 * list; a Modrinth pack skips that step. The remote way first works out a URL and fetches the
 * archive into the cache folder unless it is already there, and ends by looking for a matching
 * server pack. The cache folder is what separate calls share.
 */
#include "pack/install/open.hpp"

#include "app/failure_kinds.hpp"
#include "pack/curseforge/access.hpp"
#include "pack/curseforge/resolve.hpp"
#include "pack/install/archive.hpp"
#include "app/folders.hpp"
#include "pack/install/storage.hpp"
#include "platform/http/client.hpp"
#include "platform/http/fetch_file.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/url/url_safety.hpp"

#include <charconv>

namespace tarnavel::pack::install {

using app::args::PackDescriptor;
using platform::runtime::Task;

// A Modrinth pack returns before the CurseForge API is asked for, so it opens whatever the state
// of the credentials. For any other source, a failure to get the API or to resolve the files fails
// the whole open.
Task<platform::Result<PackDescriptor>> pack_open(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                 std::string path) {
  auto reading = platform::runtime::run_blocking([path] { return read_pack_descriptor(path); });
  CO_TRY(pack, co_await std::move(reading));
  if (pack.meta.source == app::PackSource::modrinth) co_return pack;
  auto asking = curseforge_api(endpoints, std::move(credentials));
  CO_TRY(api, co_await std::move(asking));
  auto resolving = curseforge::resolve_curseforge_files(pack_client(endpoints), std::move(api), std::move(pack.files));
  CO_TRY(resolved, co_await std::move(resolving));
  pack.files = std::move(resolved.files);
  // The skipped files are reported only through this text: three of them append " (3 files blocked
  // by authors' distribution settings)". The open still succeeds.
  if (!resolved.skipped.empty())
    pack.meta.summary += " (" + std::to_string(resolved.skipped.size()) +
                         " files blocked by authors' distribution settings)";
  co_return pack;
}

namespace {

// Accepts nothing but a whole string of decimal digits: "123" gives 123, while "", "12a", "-5" and
// a number too large for 64 bits all give 0. Callers cannot tell a real 0 from bad input.
std::uint64_t number_or_zero(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() ? v : 0;
}

// Leading byte of a UTF-8 sequence (continuation bytes are 10xxxxxx).
bool starts_scalar(unsigned char c) { return (c & 0xC0) != 0x80; }

// Resolves the pack's CurseForge references, dropping the skipped texts.
Task<platform::Result<PackDescriptor>> resolve_remote(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                      PackDescriptor pack) {
  auto asking = curseforge_api(endpoints, std::move(credentials));
  CO_TRY(api, co_await std::move(asking));
  auto resolving = curseforge::resolve_curseforge_files(pack_client(endpoints), std::move(api), std::move(pack.files));
  CO_TRY(resolved, co_await std::move(resolving));
  pack.files = std::move(resolved.files);
  co_return pack;
}

// GET url into `target` through a temporary file beside it, renamed only
// after a 2xx body was written whole. The file has no digest: its URL must
// vouch for it.
Task<platform::Result<void>> download_to(tarnavel::app::Endpoints endpoints, std::string url,
                                         std::filesystem::path target) {
  platform::http::FileFetch job;
  job.sources.push_back(std::move(url));
  job.target = platform::http::FileTarget::at(std::move(target), true);
  auto fetching = platform::http::fetch_file(pack_client(endpoints), std::move(job));
  auto fetched = co_await std::move(fetching);
  if (fetched) co_return platform::Result<void>{};
  platform::http::FetchFailure& failure = fetched.error();
  if (failure.kind == platform::http::FetchFailure::Kind::status)
    co_return platform::fail(
        platform::with_failure(platform::Error("pack download failed: " + platform::http::status_text(failure.status)),
                               app::kinds::http_status(app::host_of(failure.url), std::to_string(failure.status),
                                                       app::file_of(failure.url), "")));
  // A refused hop is told as itself; a first address no transport vouches
  // for is no pack source.
  if (failure.kind == platform::http::FetchFailure::Kind::refused && !platform::http::is_refused_hop(failure.error))
    co_return platform::fail(
        platform::with_failure(platform::Error("unsupported pack download URL"), app::kinds::pack_source()));
  // What is left keeps its own error: a refused hop, a transfer that broke off, or a target that
  // could not be written.
  co_return platform::fail(std::move(failure.error));
}

// Descriptor for a server pack whose archive was fetched but has no readable index. It lists no
// files; what makes it usable is `server_pack_url`, and the read error is kept in the summary.
PackDescriptor bare_server_pack(const RemotePack& remote, const std::filesystem::path& cached, const std::string& url,
                                const platform::Error& why) {
  PackDescriptor d;
  // Any source text other than "modrinth" counts as CurseForge, which also sends this descriptor
  // through resolve_remote later.
  d.meta.source = remote.source == "modrinth" ? app::PackSource::modrinth : app::PackSource::curse_forge;
  // Strips repeated endings, so "Foo.zip.zip" becomes "Foo"; the match is case-sensitive and
  // "Foo.ZIP" stays whole.
  std::string name = remote.file_name;
  while (name.ends_with(".zip")) name.resize(name.size() - 4);
  d.meta.name = std::move(name);
  d.meta.summary = "server pack (manifest unreadable: " + platform::error_string(why) + ")";
  d.archive_path = cached.string();
  d.server_pack_url = url;
  return d;
}

}  // namespace

// Walks the bytes and writes one "-" at the leading byte of each replaced character, dropping its
// continuation bytes. "My Pack é.zip" becomes "My-Pack--.zip": one dash for each space and one for
// the two-byte "é". The result is pure ASCII and holds no path separator, but it can still be
// empty or "..", which callers have to rule out.
std::string sanitize_path_part(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_';
    if (plain)
      out += static_cast<char>(c);
    else if (starts_scalar(c))
      out += '-';
  }
  return out;
}

Task<platform::Result<PackDescriptor>> pack_open_remote(tarnavel::app::Endpoints endpoints,
                                                        app::Credentials credentials, RemotePack remote) {
  std::string url;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cf_ref;
  std::optional<curseforge::Api> cf_api;
  if (remote.file_ref.size() > 2 && remote.file_ref.starts_with("cf:")) {
    // `credentials` is copied here, not moved, because resolve_remote may need it again further
    // down.
    auto keyed = curseforge_api(endpoints, credentials);
    CO_TRY(api, co_await std::move(keyed));
    std::string_view rest = std::string_view(remote.file_ref).substr(3);
    // "cf:123:456" leaves "123:456", giving project 123 and file 456. Without a second colon, as
    // in "cf:123", the project is 123 and the file 0.
    auto colon = rest.find(':');
    std::uint64_t project = number_or_zero(rest.substr(0, colon));
    std::uint64_t file = colon == std::string_view::npos ? 0 : number_or_zero(rest.substr(colon + 1));
    auto asking = curseforge::curseforge_download_url(pack_client(endpoints), api, project, file);
    CO_TRY(found, co_await std::move(asking));
    url = std::move(found);
    cf_ref = std::pair{project, file};
    // Moved only after the URL request that used `api` has ended; the server pack search at the
    // end needs it together with `cf_ref`.
    cf_api = std::move(api);
  } else if (platform::url::is_secure_url(remote.file_ref)) {
    url = remote.file_ref;
  } else {
    co_return platform::fail(
        platform::with_failure(platform::Error("unsupported pack download URL"), app::kinds::pack_source()));
  }

  CO_TRY(data, app::app_data_dir());
  const std::filesystem::path cache = packs_dir(data) / "_cache";
  std::error_code ec;
  std::filesystem::create_directories(cache, ec);
  if (ec) co_return platform::fail("create " + cache.string() + ": " + ec.message());
  // Cutting at 120 bytes cannot split a character, since the sanitized name is ASCII.
  std::string file_part = sanitize_path_part(remote.file_name).substr(0, 120);
  std::string project_part = sanitize_path_part(remote.project_id);
  // Refuses an id that is empty or made up of dots and dashes alone, such as "..", or "é/", which
  // sanitizes to "--". Such an id would not name a project in the cache.
  if (project_part.find_first_not_of("-.") == std::string::npos)
    co_return platform::fail(
        platform::with_failure(platform::Error("invalid remote project id"), app::kinds::pack_source()));
  const std::filesystem::path cached = cache / (project_part + "-" + file_part);

  // download_to renames only a completely written file, so a file found under this name is whole
  // and is used without a request. If the check itself fails, exists() answers false and the
  // download is tried.
  if (!std::filesystem::exists(cached, ec)) {
    auto downloading = download_to(endpoints, url, cached);
    CO_TRYV(co_await std::move(downloading));
  }

  auto reading = platform::runtime::run_blocking([cached] { return read_pack_descriptor(cached); });
  auto read = co_await std::move(reading);
  PackDescriptor pack;
  if (read) {
    pack = std::move(*read);
  } else if (!remote.is_server_pack) {
    co_return std::unexpected(std::move(read).error());
  } else {
    // Only a server pack may go on without a readable index; for any other pack the read error is
    // the answer.
    pack = bare_server_pack(remote, cached, url, read.error());
  }
  pack.meta.source_id = remote.project_id;
  // A URL already set in the descriptor wins over the address the archive came from.
  if (remote.is_server_pack && !pack.server_pack_url) pack.server_pack_url = url;
  if (pack.meta.source == app::PackSource::curse_forge) {
    auto resolving = resolve_remote(endpoints, std::move(credentials), std::move(pack));
    CO_TRY(resolved, co_await std::move(resolving));
    pack = std::move(resolved);
  }
  // Runs after the archive was read because the search needs its Minecraft version. A found URL
  // replaces one set above; a failed or empty search is ignored, so the pack still opens.
  if (cf_ref) {
    auto finding = curseforge::find_server_pack_url(pack_client(endpoints), *cf_api, cf_ref->first, cf_ref->second,
                                                    pack.meta.mc_version);
    auto server = co_await std::move(finding);
    if (server && *server) pack.server_pack_url = std::move(**server);
  }
  co_return pack;
}

}  // namespace tarnavel::pack::install
