// The program's real window under Xvfb for a test: the application context,
// the embedded page and the command table, joined by the same glue as the
// process entry, with the page mounted (title bar first) before the test runs.
#pragma once

#include "app_context/app_context.hpp"
#include "commands/command_list.hpp"
#include "platform/shell/gui_helpers.hpp"
#include "shell_app.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class AppWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ctx = tarnavel::app_context::build_app_context();
    ASSERT_TRUE(ctx);
    context_ = std::move(*ctx);
    auto options = tarnavel::app_context::shell_options(context_);
    options.page_services = tarnavel::page_services(tarnavel::app::production_endpoints());
    auto shell = platform::shell::Shell::open(std::move(options));
    ASSERT_TRUE(shell) << platform::error_string(shell.error());
    shell_ = std::move(*shell);
    app_ = std::make_shared<tarnavel::ShellApp>(*shell_, [this](const std::string& url) -> platform::Result<void> {
      launched_.push_back(url);
      return {};
    });
    tarnavel::connect_commands(*shell_, app_, tarnavel::commands::command_table());
    shell_test::wait_loaded(shell_->web_view());
    ASSERT_TRUE(shell_test::run_until(
        [&] { return call("return !!document.querySelector('[data-testid=titlebar]');") == "true"; }));
  }

  void TearDown() override {
    app_.reset();
    shell_.reset();
    shell_test::run_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
  }

  // Runs `js` as an async function in the page; its result as JSON text.
  std::string call(const std::string& js) {
    return shell_test::eval_async(shell_->web_view(), js).value.value_or("<error>");
  }

  tarnavel::app_context::AppContext context_;
  std::unique_ptr<platform::shell::Shell> shell_;
  std::shared_ptr<tarnavel::ShellApp> app_;
  std::vector<std::string> launched_;  // addresses handed to the link opener
};
