// An application handle without a window: events and answers go to one
// output as JSON lines, file dialogs are cancelled at once, and links are
// taken as handed over without launching anything.
#pragma once

#include "common/line_output.hpp"
#include "common/windowless_app.hpp"

namespace tarnavel::tools {

class HeadlessApp final : public WindowlessApp {
 public:
  // No one can choose a file: every picker is cancelled.
  explicit HeadlessApp(LineOutput& out) : WindowlessApp(std::nullopt), out_(out) {}

  void emit(std::string event, std::string payload_json) override;
  platform::Result<void> open_url(std::string url) override;

 private:
  LineOutput& out_;
};

}  // namespace tarnavel::tools
