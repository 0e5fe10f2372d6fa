#include "corvane/utils/read_zip_entry.hpp"

#include <exception>

#include "platform/runtime/blocking.hpp"

namespace corvane::utils {

platform::runtime::Task<UtilResult<ZipLookup>> read_zip_entry(std::filesystem::path archive,
                                                              std::optional<std::string> name,
                                                              std::optional<std::string> prefix) {
  std::string failure;
  try {
    co_return co_await platform::runtime::run_blocking(
        [archive = std::move(archive), name = std::move(name), prefix = std::move(prefix)] {
          return query_zip(archive, name, prefix);
        });
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "blocking task failed";
  }
  co_return fail(UtilError::archive(std::move(failure)));
}

}  // namespace corvane::utils
