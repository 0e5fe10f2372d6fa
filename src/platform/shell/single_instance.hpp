// One running copy of the program per user session, as desktop programs
// are: the first start registers the program's application id on the
// session bus (GApplication's single-instance model); a later start finds
// it taken, asks the first to bring its window to the front and ends.
// Every wait on the bus is bounded, each answer on its own: a holder of
// the id that does not answer (stopped, or its main loop busy) leaves the
// later start on its own, and a bus that takes the connection but falls
// silent is reported as such instead of holding the start. A bus that
// answers, however slowly, is waited for.
#pragma once

#include "platform/error/error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::shell {

class SingleInstance {
 public:
  enum class Role {
    kFirst,       // this process holds the id; later starts come to it
    kHandedOver,  // another process runs the program and was asked to raise its window
    kOnItsOwn,    // another process holds the id but did not answer: this one runs unmerged
  };

  // The detail of the error `start` answers when the session bus takes the
  // connection but leaves one of its answers unsaid for the bound.
  struct BusSilent {};

  struct Bounds {
    // Each answer of the session bus: every step of the handshake, the
    // bus's hello and its answer on the id.
    std::chrono::milliseconds bus{4000};
    // The answer of the holder of the id to the request to raise its
    // window, beside the time the request and the answer take on the bus
    // (twice the bus's slowest answer so far).
    std::chrono::milliseconds answer{2000};
  };

  // Registers `app_id` (a D-Bus name such as "com.example.app") on the
  // session bus. Where another process holds it, that process is asked to
  // raise its window and the answer says so (kHandedOver); where it does
  // not answer within the bound, this process runs on its own (kOnItsOwn).
  // Without a session bus the answer is an error and this process runs on
  // its own, as the only one it can know of; a bus that does not answer is
  // an error with the detail BusSilent.
  static Result<std::unique_ptr<SingleInstance>> start(const std::string& app_id, Bounds bounds);
  static Result<std::unique_ptr<SingleInstance>> start(const std::string& app_id) { return start(app_id, Bounds{}); }
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  // True when another process runs the program and has been asked to raise
  // its window: this one should end.
  bool handed_over() const { return role_ == Role::kHandedOver; }

  // Called on the thread whose main context was current at start (the GTK
  // thread) each time a later start asks for the window.
  void set_raise_handler(std::function<void()> handler) { raise_ = std::move(handler); }

 private:
  struct Registration;  // the connection and its object, kept out of this header
  SingleInstance();
  std::unique_ptr<Registration> registration_;
  Role role_ = Role::kFirst;
  std::function<void()> raise_;
};

}  // namespace platform::shell
