/*
 * Loads and saves the game-data record of one directory. The two coroutines only hand the work
 * over: load_now and save_now each do their whole file access and JSON conversion in a single
 * blocking job, and the coroutine passes on the result.
 */
#include "corvane/launcher/game_data_file.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "platform/fs/atomic_file.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/utf8.hpp"

namespace corvane::launcher {

namespace fs = std::filesystem;
using error::core_fail;
using error::CoreError;
using error::CoreResult;

namespace {

CoreResult<GameData> load_now(const fs::path& dir) {
  auto text = platform::fs::read_whole_file(dir / kGameDataFileName);
  if (!text) return core_fail(CoreError::Io{text.error()});
  // Tested before parsing, so bad bytes are reported as Io, and Json is left for readable text
  // that is no valid record.
  if (!platform::text::is_valid_utf8(*text))
    return core_fail(CoreError::Io{platform::Error("stream did not contain valid UTF-8")});
  auto data = parse_game_data(*text);
  if (!data) return core_fail(CoreError::Json{data.error()});
  return std::move(*data);
}

CoreResult<void> save_now(const fs::path& dir, const GameData& data) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core_fail(CoreError::Io{platform::Error(ec.message())});
  std::string out;
  out.reserve(128);
  serialize_game_data(data, out);
  // A preparation that found everything as before writes the same text
  // again: the file is then left as it is, which spares its write and sync.
  auto before = platform::fs::read_whole_file(dir / kGameDataFileName);
  // A failed read, as on the first save, is no error here: the text counts as changed and is
  // written.
  if (before && *before == out) return {};
  auto written = platform::fs::write_file_atomic(dir / kGameDataFileName, out);
  if (!written) return core_fail(CoreError::Io{written.error()});
  return {};
}

}  // namespace

platform::runtime::Task<CoreResult<GameData>> load_game_data(fs::path dir) {
  auto job = [dir = std::move(dir)] { return load_now(dir); };
  auto task = platform::runtime::run_blocking(std::move(job));
  auto result = co_await std::move(task);
  co_return result;
}

platform::runtime::Task<CoreResult<void>> save_game_data(fs::path dir, GameData data) {
  // The job owns the folder and the record, so it refers to nothing that belongs to the caller
  // while it runs on another thread.
  auto job = [dir = std::move(dir), data = std::move(data)] { return save_now(dir, data); };
  auto task = platform::runtime::run_blocking(std::move(job));
  auto result = co_await std::move(task);
  co_return result;
}

}  // namespace corvane::launcher
