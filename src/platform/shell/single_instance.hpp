// One running copy of the program per user session, as desktop programs
// are: the first start registers the program's application id on the
// session bus (GApplication's single-instance model); a later start finds
// it taken, asks the first to bring its window to the front and ends.
#pragma once

#include "platform/error/error.hpp"

#include <functional>
#include <memory>
#include <string>

namespace platform::shell {

class SingleInstance {
 public:
  // Registers `app_id` (a D-Bus name such as "com.example.app") on the
  // session bus. Where another process holds it, that process is asked to
  // raise its window and the answer says so (handed_over). Without a session
  // bus this process runs on its own, as the only one it can know of.
  static Result<std::unique_ptr<SingleInstance>> start(const std::string& app_id);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when another process runs the program and has been asked to raise
  // its window: this one should end.
  bool handed_over() const { return handed_over_; }

  // Called on the thread whose main context was current at start (the GTK
  // thread) each time a later start asks for the window.
  void set_raise_handler(std::function<void()> handler) { raise_ = std::move(handler); }

 private:
  struct Registration;  // the GApplication, kept out of this header
  SingleInstance();
  std::unique_ptr<Registration> registration_;
  bool handed_over_ = false;
  std::function<void()> raise_;
};

}  // namespace platform::shell
