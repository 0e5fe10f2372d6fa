// Fetching a pack's web files for one side into a folder: four files at a
// time, files already present with their SHA-1 left alone, each file's URLs
// tried in turn, every body checked before it takes its final name.
#pragma once

#include "app/args/pack_file.hpp"
#include "app/progress.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::pack::install {

// The files the side needs, in list order. Exactly "server" selects
// envServer; any other text selects envClient.
std::vector<app::args::PackFile> files_for_side(const std::vector<app::args::PackFile>& files, std::string_view side);

// Downloads the side's files under `dest` and answers their target paths in
// the order they finished. Every path is checked before the first request;
// a failing file cancels nothing, and the first failure in time is answered
// once all files have ended. Progress: "download" 0/N "Preparing downloads",
// then one report per finished file.
platform::runtime::Task<platform::Result<std::vector<std::filesystem::path>>> download_pack_files(
    platform::http::Client client, std::vector<app::args::PackFile> files, std::string side, std::filesystem::path dest,
    app::ProgressSink sink);

// Fetches one file into `target` from the first of its URLs that serves it.
// The body streams into a temporary file beside the target and is renamed
// only after its digest matched (SHA-1, else SHA-512); a file with neither
// digest is fetched only from secure URLs.
platform::runtime::Task<platform::Result<void>> download_with_fallback(platform::http::Client client,
                                                                       app::args::PackFile file,
                                                                       std::filesystem::path target);

}  // namespace tarnavel::pack::install
