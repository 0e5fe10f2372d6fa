#include "platform/archive/read_zip_entry.hpp"

#include "platform/runtime/blocking.hpp"

namespace platform::archive {

runtime::Task<Result<ZipLookup>> read_zip_entry(std::filesystem::path archive, std::optional<std::string> name,
                                                std::optional<std::string> prefix) {
  // The job owns copies of the inputs; the coroutine keeps its own.
  auto job = [archive, name, prefix]() { return query_zip(archive, name, prefix); };
  auto run = runtime::run_blocking_caught(std::move(job));
  auto out = co_await std::move(run);
  if (!out) co_return fail(archive_error(ArchiveErrorKind::Archive, std::move(out.error())));
  co_return std::move(*out);
}

}  // namespace platform::archive
