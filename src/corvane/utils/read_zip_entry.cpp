#include "corvane/utils/read_zip_entry.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

namespace corvane::utils {

platform::runtime::Task<UtilResult<ZipLookup>> read_zip_entry(std::filesystem::path archive,
                                                              std::optional<std::string> name,
                                                              std::optional<std::string> prefix) {
  auto job = [archive = std::move(archive), name = std::move(name),
              prefix = std::move(prefix)]() -> platform::runtime::Task<UtilResult<ZipLookup>> {
    co_return query_zip(archive, name, prefix);
  };
  auto [ep, result] = co_await boost::asio::co_spawn(platform::runtime::blocking_pool(), std::move(job),
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ep) {
    std::string text = "blocking task failed";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    co_return fail(UtilError::archive(std::move(text)));
  }
  co_return std::move(result);
}

}  // namespace corvane::utils
