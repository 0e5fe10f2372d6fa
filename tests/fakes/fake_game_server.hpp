// A scripted game server speaking the server-list status exchange on
// 127.0.0.1 or ::1 for tests: it reads the handshake and status request,
// answers with the scripted bytes (after a delay, at once or trickled), then
// answers the ping, closes or stays silent. It records every byte it receives.
// Runs on its own io_context threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

struct GameScript {
  enum class AfterStatus { pong, close, silence };

  // Wait after the request arrived, before the first status byte.
  std::chrono::milliseconds status_delay{0};
  // The status reply exactly as sent (usually status_frame()); none: never answer.
  std::optional<std::string> status = {};
  // Pause between single bytes of the status reply; zero sends it in one write.
  std::chrono::milliseconds trickle{0};
  AfterStatus after = AfterStatus::pong;
  // Wait after the ping arrived, before the pong.
  std::chrono::milliseconds pong_delay{0};
  // The pong exactly as sent; none: the ping frame echoed back.
  std::optional<std::string> pong = {};
};

// Wire helpers for scripts.
std::string game_varint(std::uint32_t value);
// A frame: the packet's length as a VarInt, then the packet.
std::string game_frame(const std::string& packet);
// A status response frame: packet id, JSON length, JSON, then `after_json`.
std::string status_frame(const std::string& json, std::uint32_t packet_id = 0, const std::string& after_json = {});

struct GameConnection {
  std::string request;  // the handshake and status request frames
  std::string rest;     // everything received after them
};

class FakeGameServer {
 public:
  explicit FakeGameServer(GameScript script = {}, std::string address = "127.0.0.1", int threads = 2);
  ~FakeGameServer();
  FakeGameServer(const FakeGameServer&) = delete;
  FakeGameServer& operator=(const FakeGameServer&) = delete;

  // Applies to connections accepted from now on.
  void script(GameScript script);
  std::uint16_t port() const;
  std::vector<GameConnection> connections() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace fakes
