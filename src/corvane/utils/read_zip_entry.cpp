/*
 * Runs query_zip as a pool job and turns an exception from it into an Archive error. An error that
 * query_zip returns passes through unchanged.
 */
#include "corvane/utils/read_zip_entry.hpp"

#include <exception>

#include "platform/runtime/blocking.hpp"

namespace corvane::utils {

platform::runtime::Task<UtilResult<ZipLookup>> read_zip_entry(std::filesystem::path archive,
                                                              std::optional<std::string> name,
                                                              std::optional<std::string> prefix) {
  // The job owns copies of the inputs; the coroutine keeps its own.
  auto job = [archive, name, prefix]() { return query_zip(archive, name, prefix); };
  // Still empty after the try block only if something was thrown.
  std::optional<UtilResult<ZipLookup>> out;
  // Remains the text when what was thrown is not a std::exception.
  std::string failure = "blocking task failed";
  try {
    out.emplace(co_await platform::runtime::run_blocking(std::move(job)));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
  }
  if (out) co_return std::move(*out);
  co_return fail(UtilError::archive(std::move(failure)));
}

}  // namespace corvane::utils
