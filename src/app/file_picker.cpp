#include "app/file_picker.hpp"

#include "platform/text/utf8.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace tarnavel::app {

namespace {

// Starts the dialog and completes `handler` on the runtime with its outcome.
struct StartDialog {
  AppHandlePtr app;
  std::optional<FileFilter> filter;

  template <class Handler>
  void operator()(Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    app->pick_file(std::move(filter), [shared](std::optional<std::string> chosen) {
      // The dialog thread hands the outcome back to the runtime.
      boost::asio::post(platform::runtime::io(),
                        [shared, chosen = std::move(chosen)]() mutable { std::move (*shared)(std::move(chosen)); });
    });
  }
};

}  // namespace

platform::runtime::Task<std::optional<std::string>> pick_file_async(AppHandlePtr app,
                                                                    std::optional<FileFilter> filter) {
  // The initiation is a named local: it must outlive the suspension.
  StartDialog start{std::move(app), std::move(filter)};
  std::optional<std::string> path =
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(std::optional<std::string>)>(
          std::move(start), boost::asio::use_awaitable);
  if (path) *path = platform::text::to_valid_utf8(*path);
  co_return path;
}

}  // namespace tarnavel::app
