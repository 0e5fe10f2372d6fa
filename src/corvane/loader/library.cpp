/*
 * Turns a mod loader's library records into files under a libraries folder and into the item list
 * for the launch, and reads and writes those records as JSON. install_loader_libraries first walks
 * the records and only collects work, then asks repositories for digests the profile lacks, and
 * starts one combined download at the end. installed_loader_libraries applies the same filters and
 * path rules without the network, judging each file with file_fault. Both build addresses through
 * library_download_url, so the two lists agree on paths and urls. save_loader_version_json and
 * loader_outcome cover the version document and the values handed to the launch.
 */
#include "corvane/loader/library.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/http/digest_rule.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/path_text.hpp"
#include "corvane/launcher/game_files.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "corvane/net/object_path.hpp"
#include "platform/archive/paths.hpp"
#include "platform/json/codec.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/batch.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/url/url_safety.hpp"

namespace {

// A rule value as the record keeps it: every object in ascending key order.
struct SortedValue {
  // Sorting happens while decoding, so a stored rule no longer depends on the key order of its
  // source: {"b":1,"a":2} is kept as {"a":2,"b":1}.
  static bool decode(platform::json::Decoder& d, platform::json::Value& out) {
    if (!d.read_value(out)) return false;
    out.sort_keys_recursive();
    return true;
  }
  // Writes the value as it stands, without sorting again; the ascending order therefore rests on
  // the value having come through decode.
  static void write(platform::json::Writer& w, const platform::json::Value& v) { w.value(v); }
};

using Rules = platform::json::OptionalOf<platform::json::ListOf<SortedValue>>;

}  // namespace

template <>
struct platform::json::Record<corvane::loader::LoaderArtifact> {
  using T = corvane::loader::LoaderArtifact;
  static constexpr std::string_view name = "LoaderArtifact";
  static constexpr auto fields = std::tuple{
      field("sha1", &T::sha1).optional(),
      field("size", &T::size).optional(),
      field("path", &T::path).optional(),
      field("url", &T::url),
  };
};

template <>
struct platform::json::Record<corvane::loader::LoaderLibraryDownloads> {
  using T = corvane::loader::LoaderLibraryDownloads;
  static constexpr std::string_view name = "LoaderLibraryDownloads";
  static constexpr auto fields = std::tuple{field("artifact", &T::artifact).optional()};
};

// The rules field goes through Rules, and so through SortedValue for each element; a plain field
// here would keep the source's key order.
template <>
struct platform::json::Record<corvane::loader::LoaderLibrary> {
  using T = corvane::loader::LoaderLibrary;
  static constexpr std::string_view name = "LoaderLibrary";
  static constexpr auto fields = std::tuple{
      field("name", &T::name),
      field("url", &T::url).defaulted(),
      field("downloads", &T::downloads).optional(),
      field("rules", &T::rules).defaulted().with<Rules>(),
      field("clientreq", &T::clientreq).defaulted(),
  };
};

// These pair with the TARNAVEL_JSON_DECLARE_CODEC lines in library.hpp, which lets other sources
// use the codecs while the records and the rule sorting stay in this one.
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::LoaderArtifact)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::LoaderLibraryDownloads)
TARNAVEL_JSON_RECORD_CODEC(corvane::loader::LoaderLibrary)

namespace corvane::loader {

namespace fs = std::filesystem;
using error::LoaderError;
using platform::runtime::Task;

namespace {

// Nothing at `p`, a broken link included; a lookup that fails counts as
// nothing.
// The SHA-1 of no bytes.
constexpr std::string_view kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The error code and the not_found type are both tested because an absent path may be reported
// through either of them.
bool nothing_at(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return ec || st.type() == fs::file_type::not_found;
}

// Gives the digest in lower case, or nothing when the text is not a SHA-1 in hex. A malformed
// digest such as "abc" thus counts as no digest at all, which sends the library down the path for
// undigested ones instead of failing a later comparison.
std::optional<std::string> usable_sha1(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  auto text = platform::text::ascii_lower(*given);
  if (!platform::crypto::is_sha1_hex(text)) return std::nullopt;
  return text;
}

// The digest published beside `url`, with the index it was asked for.
Task<platform::Result<std::pair<std::size_t, std::optional<std::string>>>> published_digest(
    platform::http::Client client, std::string url, std::size_t index, platform::runtime::SleepFn sleep) {
  // The index travels with the answer, so that published_digests can put each digest back beside
  // its url whatever order the results are in.
  auto fetch = launcher::published_sha1(std::move(client), std::move(url), std::move(sleep));
  auto digest = co_await std::move(fetch);
  if (!digest) co_return std::unexpected(std::move(digest).error());
  co_return std::pair(index, std::move(*digest));
}

}  // namespace

// With an artifact, `dir`, `file` and the default are ignored. Otherwise a base of "repo//", dir
// "a/b/1" and file "b-1.jar" give "repo/a/b/1/b-1.jar".
std::string library_download_url(const LoaderLibrary& library, std::string_view dir, std::string_view file,
                                 std::string_view default_base) {
  if (library.downloads && library.downloads->artifact) return library.downloads->artifact->url;
  // This view borrows from the library or from the caller's text, so trimming slashes copies
  // nothing and changes neither.
  std::string_view base = library.url ? std::string_view(*library.url) : default_base;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out;
  // The 2 makes room for the slashes around `dir`.
  out.reserve(base.size() + dir.size() + file.size() + 2);
  out.append(base).append("/").append(dir).append("/").append(file);
  return out;
}

// The separator goes before every text but the first, so one text comes back unchanged and an
// empty list gives an empty string.
std::string join_names(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += texts[i];
  }
  return out;
}

// Names and ids from profiles pass this test before they become part of a path, which keeps them
// to a single path component.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given explicitly because the NUL inside the literal would otherwise end it,
  // and NUL would drop out of the search.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Any colon in second place is refused, so "C:x" fails and so does "a:b".
  if (name.size() >= 2 && name[1] == ':') return false;
  return true;
}

namespace {

// A library to fetch that the profile gives no digest for: missing, or
// present and not what its install recorded. It takes the digest its
// repository publishes.
struct Undigested {
  // Index into the item list under construction, used to write the published digest back into the
  // right item.
  std::size_t item;
  fs::path target;
  std::string url;
  std::string name;
  // Zero when the profile states no size.
  std::uint64_t size = 0;
};

// The digest each of `urls` publishes, as many asked at a time as `limit`.
Task<platform::Result<std::vector<std::optional<std::string>>>> published_digests(platform::http::Client client,
                                                                                  std::vector<std::string> urls,
                                                                                  std::size_t limit,
                                                                                  platform::runtime::SleepFn sleep) {
  using Found = std::pair<std::size_t, std::optional<std::string>>;
  platform::runtime::BatchPlan<Found, platform::Error> plan;
  plan.count = urls.size();
  plan.limit = limit;
  plan.on_failure = platform::runtime::OnFailure::stop_the_rest;
  // The body holds its own copies of the client, the urls and the pause function, so `urls` here
  // is still intact when its size is needed after the plan has been moved away.
  plan.body = [client, urls, sleep](std::size_t i, platform::runtime::BatchSlot) {
    return published_digest(client, urls[i], i, sleep);
  };
  // Turns an exception or a cancellation inside one fetch into an ordinary error, so callers have
  // one failure channel to handle.
  plan.thrown = [](std::size_t, const platform::runtime::Thrown& thrown) {
    if (thrown.cancelled) return platform::Error("task cancelled");
    return platform::Error(thrown.what ? "task failed: " + *thrown.what : std::string("task failed"));
  };
  auto running = platform::runtime::run_batch(std::move(plan));
  auto found = co_await std::move(running);
  if (!found) co_return std::unexpected(std::move(found).error());
  // One slot per url, filled by index. A url whose repository publishes no digest keeps an empty
  // slot, so the result always lines up with the input.
  std::vector<std::optional<std::string>> out(urls.size());
  for (auto& [k, digest] : *found) out[k] = std::move(digest);
  co_return out;
}

}  // namespace

// Works in three steps: the loop builds items and collects downloads, then the missing digests are
// asked for, then everything is fetched at once. No library is downloaded before the last step, so
// a refusal or a failed digest lookup ends the call with no library file fetched. The parameters
// are taken by value because the coroutine uses them after its suspensions.
Task<std::expected<std::vector<game::AssetItem>, LoaderError>> install_loader_libraries(
    launcher::LauncherConfig config, std::vector<LoaderLibrary> libraries, fs::path loader_root,
    platform::http::Client client, launcher::LaunchSender sender, LoaderSources sources,
    std::map<std::string, std::string> recorded) {
  const fs::path libraries_dir = loader_root / "libraries";
  const std::uint64_t n = libraries.size();
  std::vector<game::AssetItem> items;
  items.reserve(libraries.size());
  std::vector<net::DownloadEntry> entries;
  std::vector<Undigested> undigested;

  for (std::uint64_t i = 0; i < n; ++i) {
    const LoaderLibrary& library = libraries[i];
    // A receiver that is gone only loses the event.
    auto sent = sender.send(launcher::LaunchEvent{net::BundleProgress{i + 1, n, "libraries"}});
    co_await std::move(sent);
    // Skipped after the progress event was sent, so the count still runs to n; of five libraries
    // with one skipped, the events read 1 to 5 and four items remain. installed_loader_libraries
    // must skip the same ones.
    if (library.rules) continue;
    auto maven = platform::archive::maven_path(library.name);
    if (!maven) continue;
    auto target = platform::archive::safe_join(libraries_dir, maven->local_relative());
    // The file name has its own check besides the joined path because it also serves alone, as the
    // name of the download entry and the last part of the url.
    if (!target || !is_plain_file_name(maven->file)) continue;

    std::string url = library_download_url(library, maven->dir, maven->file, sources.services.maven_central);
    const LoaderArtifact* artifact = library.downloads && library.downloads->artifact ? &*library.downloads->artifact
                                                                                      : nullptr;
    std::optional<std::string> sha1 = artifact ? usable_sha1(artifact->sha1) : std::nullopt;
    const std::uint64_t size = artifact && artifact->size ? *artifact->size : 0;
    // Prefers the lower-case digest; a malformed one is carried into the item as given until a
    // recorded or published digest replaces it.
    std::string digest = sha1 ? *sha1 : (artifact && artifact->sha1 ? *artifact->sha1 : std::string());
    const std::string path = platform::fs::path_text(*target);

    const bool missing = nothing_at(*target);
    // Absent with a usable digest: it can be queued at once. A present file with a usable digest
    // enters neither branch and is only listed.
    if (missing && sha1) {
      net::DownloadEntry entry;
      entry.url = url;
      entry.path = *target;
      entry.dir = target->parent_path();
      entry.name = maven->file;
      entry.label = "libraries";
      entry.sha1 = sha1;
      entry.size = size;
      entries.push_back(std::move(entry));
    } else if (!sha1) {
      // A present library the profile gives no digest for is kept when it
      // is what its install recorded (or when there is no record of it),
      // and fetched again when it is not.
      auto known = recorded.find(path);
      bool damaged = false;
      // An empty recorded digest counts like no record: there is nothing to compare with, so the
      // present file is kept.
      if (!missing && known != recorded.end() && !known->second.empty()) {
        // file_fault may hash the whole file, so it runs on the blocking pool, with its own copies
        // of the path and digest.
        auto check = platform::runtime::run_blocking(
            [t = *target, want = known->second] { return file_fault(t, want) == FileFault::none; });
        // On a match the item takes the recorded digest, so it carries one although the profile
        // gave none.
        if (co_await std::move(check))
          digest = known->second;
        else
          damaged = true;
      }
      if (missing || damaged) {
        // A library is code the game runs: one its profile gives no digest
        // for is checked against its repository's own, and never taken from
        // a public host over plain http.
        if (auto refused = platform::http::undigested_refusal(path, url, false))
          co_return std::unexpected(LoaderError::io(*refused));
        // items.size() is the index the push below is about to fill: with four items so far, this
        // library becomes item 4. Recording it after that push would point one too far.
        undigested.push_back(Undigested{items.size(), *target, url, maven->file, size});
      }
    }
    // The digest and the url are moved away here, so this has to stay the last use of both in the
    // loop.
    items.push_back(game::AssetItem::asset({path, std::move(digest), size, std::move(url)}));
  }

  auto settings = launcher::fetch_settings(config);
  if (!undigested.empty()) {
    // The published digests, fetched as many at a time as the downloads;
    // the first failure stops the rest.
    std::vector<std::string> urls;
    // Keeps the order of `undigested`, which is what lets entry k of the answer be matched to
    // library k below.
    for (const Undigested& u : undigested) urls.push_back(u.url);
    auto asking = published_digests(client, std::move(urls), settings.max_downloads, sources.retry_sleep);
    auto found = co_await std::move(asking);
    if (!found) co_return std::unexpected(LoaderError::io(platform::error_string(found.error())));
    for (std::size_t k = 0; k < undigested.size(); ++k) {
      const Undigested& u = undigested[k];
      const std::optional<std::string>& published = (*found)[k];
      // When nothing was published, the item keeps the digest text it had and the download entry
      // goes out without a digest.
      if (published)
        if (auto* a = std::get_if<game::AssetItem::Asset>(&items[u.item].v)) a->file.sha1 = *published;
      net::DownloadEntry entry;
      entry.url = u.url;
      entry.path = u.target;
      entry.dir = u.target.parent_path();
      entry.name = u.name;
      entry.label = "libraries";
      entry.sha1 = published;
      entry.size = u.size;
      entries.push_back(std::move(entry));
    }
  }
  // With nothing to fetch, no Downloader is created and no further event is sent.
  if (entries.empty()) co_return items;
  auto downloader = net::Downloader::create(settings.timeout_secs, settings.max_downloads, settings.ipv4_only,
                                            settings.doh_server, sources.downloads);
  if (!downloader) co_return std::unexpected(LoaderError::io(downloader.error().display()));
  // Takes over the sender, so from here on progress reaches the channel only through the
  // forwarding.
  launcher::Forwarding forwarding(std::move(sender), co_await platform::runtime::current_strand());
  auto fetched = downloader->download_all(std::move(entries), forwarding.sender());
  auto done = co_await std::move(fetched);
  // Awaited before the result is examined, so that the forwarding is brought to its end after a
  // failed download as well as a good one.
  co_await forwarding.finish();
  if (!done) co_return std::unexpected(LoaderError::io(done.error().display()));
  co_return items;
}

// Goes from cheap checks to costly ones: the path itself, then what it leads to, then the size,
// and only last the contents. Callers may thus pass an empty digest to avoid reading the file.
FileFault file_fault(const fs::path& p, std::string_view sha1) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(p, ec);
  if (!fs::exists(own)) return FileFault::missing;
  const fs::file_status target = fs::status(p, ec);
  // The path was there a moment ago, so a target that cannot be found means a link leading
  // nowhere, or a plain entry that vanished or became unreadable between the two lookups.
  if (!fs::exists(target)) return fs::is_symlink(own) ? FileFault::dangling_link : FileFault::missing;
  if (!fs::is_regular_file(target)) return FileFault::not_a_file;
  const auto size = fs::file_size(p, ec);
  // A size that cannot be read is reported as empty, which callers treat as a fault like the
  // others.
  if (ec) return FileFault::empty;
  // An empty file is what an interrupted write leaves, unless its digest
  // says it is meant to be empty.
  if (size == 0) return platform::text::to_lower(sha1) == kEmptySha1 ? FileFault::none : FileFault::empty;
  // Without a digest, any regular file with at least one byte passes.
  if (sha1.empty()) return FileFault::none;
  auto digest = platform::crypto::digest_file_hex(p, platform::crypto::DigestAlgorithm::Sha1);
  // A file that cannot be read yields no digest and so counts as a mismatch. The wanted digest is
  // lowered first, so upper-case hex matches too.
  return digest && *digest == platform::text::to_lower(sha1) ? FileFault::none : FileFault::digest_mismatch;
}

// The offline counterpart of install_loader_libraries; its filters, paths and sizes must change
// together with that loop, or the two lists drift apart. It hashes files on the calling thread, so
// a coroutine should run it on the blocking pool. An empty library list gives an empty item list,
// not nullopt.
std::optional<std::vector<game::AssetItem>> installed_loader_libraries(const std::vector<LoaderLibrary>& libraries,
                                                                       const fs::path& loader_root,
                                                                       std::string_view default_base) {
  const fs::path libraries_dir = loader_root / "libraries";
  std::vector<game::AssetItem> items;
  for (const LoaderLibrary& library : libraries) {
    if (library.rules) continue;
    auto maven = platform::archive::maven_path(library.name);
    if (!maven) continue;
    auto target = platform::archive::safe_join(libraries_dir, maven->local_relative());
    if (!target || !is_plain_file_name(maven->file)) continue;
    const LoaderArtifact* artifact = library.downloads && library.downloads->artifact ? &*library.downloads->artifact
                                                                                      : nullptr;
    // An absent or malformed digest becomes empty text, which reduces the check below to a
    // non-empty regular file.
    std::string sha1 = artifact ? usable_sha1(artifact->sha1).value_or("") : "";
    // The first faulty file ends the walk, so later files are not read; callers learn that
    // something is wrong but not which library.
    if (file_fault(*target, sha1) != FileFault::none) return std::nullopt;
    const std::uint64_t size = artifact && artifact->size ? *artifact->size : 0;
    items.push_back(game::AssetItem::asset({platform::fs::path_text(*target), std::move(sha1), size,
                                            library_download_url(library, maven->dir, maven->file, default_base)}));
  }
  return items;
}

Task<std::expected<void, LoaderError>> save_loader_version_json(fs::path loader_root, std::string id,
                                                                std::string json) {
  // The id becomes both a folder and a file name, so it is tested before any path is built: "../x"
  // is refused, while "a-1" leads to versions/a-1/a-1.json.
  if (!is_plain_file_name(id))
    co_return std::unexpected(LoaderError::io(fmt::format("the loader version id '{}' is not a plain file name", id)));
  const fs::path target = loader_root / "versions" / id / (id + ".json");
  auto job = platform::runtime::run_blocking_caught(
      [target, json = std::move(json)] { return platform::fs::write_file_atomic(target, json); });
  auto written = co_await std::move(job);
  // Two layers of failure: the outer result tells whether the background job itself ran through,
  // the inner one whether the write succeeded. The outer must be tested first, since the inner
  // exists only then.
  if (!written) co_return std::unexpected(LoaderError::io("background task failed"));
  if (!*written) co_return std::unexpected(LoaderError{LoaderError::Io{std::move(*written).error()}});
  co_return std::expected<void, LoaderError>{};
}

launcher::LoaderInstallOutcome loader_outcome(std::vector<game::AssetItem> libraries, std::string id,
                                              std::optional<std::string> main_class,
                                              const std::optional<std::string>& minecraft_arguments,
                                              launcher::LoaderType kind) {
  launcher::LoaderInstallOutcome out;
  out.libraries = std::move(libraries);
  out.version_id = std::move(id);
  out.main_class = std::move(main_class);
  // An absent value leaves the argument list as it was default-made; "--a b" gives the two
  // arguments "--a" and "b".
  if (minecraft_arguments) out.extra_game_args = platform::text::split_white_space_copies(*minecraft_arguments);
  out.loader_kind = kind;
  return out;
}

}  // namespace corvane::loader
