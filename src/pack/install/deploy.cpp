#include "pack/install/deploy.hpp"

#include "host/uploads.hpp"
#include "pack/install/archive.hpp"
#include "pack/install/storage.hpp"
#include "platform/http/file_sink.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url_safety.hpp"

#include <algorithm>

// GCC 12 pairs the coroutine frames' own operator delete with a global
// allocation here and warns falsely (the frames use Asio's allocator both
// ways).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

template <>
struct platform::json::Record<tarnavel::pack::install::DeployReport> {
  using R = tarnavel::pack::install::DeployReport;
  static constexpr std::string_view name = "DeployReport";
  static constexpr auto fields = std::tuple{
      field("uploaded", &R::uploaded),
      field("skipped", &R::skipped),
      field("modsBoth", &R::mods_both),
      field("modsServer", &R::mods_server),
      field("modsClientOnly", &R::mods_client_only),
      field("configs", &R::configs),
      field("warnings", &R::warnings),
  };
};

namespace tarnavel::pack::install {

namespace fs = std::filesystem;
using platform::Result;
using platform::runtime::Task;

std::string deploy_report_json(const DeployReport& report) { return platform::json::encode(report); }

namespace {

struct Split {
  std::string category;
  std::string relpath;
};

// The host folder is the first component; a top-level file goes to "root".
Split split_category(const std::string& rel) {
  auto slash = rel.find('/');
  if (slash == std::string::npos) return {"root", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

std::string side_by_category(const std::string& category) {
  return category == "resourcepacks" || category == "shaderpacks" ? "client" : "both";
}

// A path as text with slashes, ill-formed UTF-8 repaired.
std::string slash_text(const fs::path& p) {
  std::string s = platform::text::to_valid_utf8(p.string());
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The regular files below `root`, depth first in the order the system lists
// them; links are neither followed nor kept, unreadable entries passed over.
std::vector<fs::path> walk_files(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (!sec && fs::is_regular_file(st)) out.push_back(it->path());
  }
  return out;
}

// Empties (or makes) a folder the deploy extracts into.
Result<void> fresh_folder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return platform::fail("clear " + dir.string() + ": " + ec.message());
  fs::create_directories(dir, ec);
  if (ec) return platform::fail("create " + dir.string() + ": " + ec.message());
  return {};
}

bool is_server_jar(const std::string& name) {
  return name == "server.jar" || (name.starts_with("minecraft_server") && name.ends_with(".jar"));
}

struct Uploader {
  platform::http::Client client;
  std::string manifest_url;
  std::string token;

  Task<Result<void>> send(std::string name, std::string category, std::string side, fs::path local,
                          std::string relpath, bool required) const {
    return host::upload_server_file(client, host::ServerFileUpload{
                                                .manifest_url = manifest_url,
                                                .access_token = token,
                                                .name = std::move(name),
                                                .category = std::move(category),
                                                .side = std::move(side),
                                                .local_path = local.string(),
                                                .relpath = std::move(relpath),
                                                .required = required,
                                            });
  }
};

// Streams the server pack into `target`; a 4xx or 5xx answer is the
// client's status error, any other answer (an unfollowed redirect too) is
// kept as it came.
Task<Result<void>> fetch_server_pack(const platform::http::Client& client, std::string url, fs::path target) {
  if (!platform::url::is_secure_url(url)) co_return platform::fail("unsupported pack download URL");
  CO_TRY(file, platform::http::FileSink::create(target));
  auto request = platform::http::Request::get(url);
  request.sink = file->chunk_sink();
  auto sending = client.send(std::move(request));
  CO_TRY(answer, co_await std::move(sending));
  if (answer.status >= 400 && answer.status <= 599)
    co_return platform::fail(platform::http::status_error_text(answer.status, answer.url));
  CO_TRYV(file->commit());
  co_return Result<void>{};
}

Task<Result<DeployReport>> deploy_official(Uploader up, fs::path work, std::string url, app::ProgressSink sink) {
  app::report_progress(sink, "download", 0, 1, "Downloading official server pack");
  const fs::path archive = work / "serverpack.zip";
  const fs::path unpacked = work / "serverpack";
  CO_TRYV(co_await fetch_server_pack(up.client, std::move(url), archive));

  auto extracting = platform::runtime::run_blocking([&]() -> Result<std::vector<fs::path>> {
    TRY(fresh_folder(unpacked));
    auto written = TRY(extract_whole_archive(archive, unpacked));
    app::report_progress(sink, "extract", 1, 1, std::to_string(written) + " files extracted");
    return walk_files(unpacked);
  });
  CO_TRY(files, co_await std::move(extracting));

  DeployReport report;
  const std::uint64_t total = files.size();
  for (std::uint64_t i = 0; i < total; ++i) {
    const fs::path& file = files[i];
    const std::string rel = slash_text(file.lexically_relative(unpacked));
    app::report_progress(sink, "upload", i, total, rel);
    const std::string name = slash_text(file.filename());
    const auto [category, relpath] = split_category(rel);
    const bool top = rel.find('/') == std::string::npos;
    if ((top && is_server_jar(name)) || (!top && (category == "versions" || category == "libraries"))) {
      ++report.skipped;
      continue;
    }
    const bool mod = category == "mods" && file.extension() == ".jar";
    auto sending = up.send(name, category, side_by_category(category), file, relpath, true);
    auto sent = co_await std::move(sending);
    if (!sent) {
      report.warnings.push_back(rel + " skipped (" + platform::error_string(sent.error()) + ")");
      ++report.skipped;
      continue;
    }
    ++report.uploaded;
    ++(mod ? report.mods_both : report.configs);
  }
  app::report_progress(sink, "done", total, total, "Deploy complete");
  co_return report;
}

}  // namespace

Task<Result<DeployReport>> deploy_server_pack(platform::http::Client client, std::string manifest_url,
                                              std::string access_token, fs::path data, app::args::PackDescriptor pack,
                                              app::ProgressSink sink, bool include_unknown) {
  (void)include_unknown;
  Uploader up{std::move(client), std::move(manifest_url), std::move(access_token)};
  const fs::path work = pack_work_dir(data, pack.meta);
  if (pack.server_pack_url) co_return co_await deploy_official(std::move(up), work, *pack.server_pack_url, sink);
  co_return platform::fail("deploying a pack without an official server pack is not supported yet");
}

}  // namespace tarnavel::pack::install
