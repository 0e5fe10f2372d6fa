// The game's server-list status exchange over TCP: handshake and status
// request in one write, the status frame, a ping and its pong. Every failure
// of the exchange gives the offline record; only an out-of-range port is an
// error. The reply side reads from a ByteSource, so the socket and in-memory
// bytes (tests, fuzzing) go through the same parser. Name lookups and the
// connection attempts are the network layer's (platform/net).
#pragma once

#include <functional>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/status_document.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/net/name_lookup.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::host {

// Every field but `online` is null unless the whole exchange completed.
struct ServerStatus {
  bool online = false;
  std::optional<std::uint32_t> players;
  std::optional<std::uint32_t> max_players;
  std::optional<std::string> motd;
  std::optional<std::uint32_t> ping_ms;
  std::optional<std::vector<PlayerSampleEntry>> player_sample;
};

// Compact JSON, keys in record order, nulls written.
std::string serialize_server_status(const ServerStatus& status);

// ---- wire format ---------------------------------------------------------

inline constexpr std::uint32_t kProtocolVersion = 760;
inline constexpr std::uint64_t kMaxFrameSize = 4'194'304;

// Appends `value` as a VarInt (7 bits a byte, low group first).
void write_varint(std::vector<std::uint8_t>& out, std::uint32_t value);
// Reads one VarInt at `cursor` and moves the cursor past it.
platform::Result<std::int32_t> decode_varint(std::span<const std::uint8_t> bytes, std::size_t& cursor);

// The handshake frame (protocol 760, the address as given, next state
// status) followed by the status request frame.
std::vector<std::uint8_t> status_request(std::string_view address, std::uint16_t port);
// The ping frame carrying `millis` (big-endian).
std::vector<std::uint8_t> ping_request(std::uint64_t millis);

// A status frame body: packet id (not checked), JSON length, that many bytes
// of UTF-8 JSON (decoded by status_document); bytes after it are ignored.
platform::Result<StatusDocument> status_from_frame(std::span<const std::uint8_t> frame);
// The record of a completed exchange.
ServerStatus status_record(StatusDocument doc, std::uint32_t ping_ms);

// ---- the reply side ------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Where reply bytes come from. read_some waits for at least one byte (or
// fails) and gives up at `deadline`; the end of the stream is a failure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual platform::runtime::Task<platform::Result<std::size_t>> read_some(std::span<std::uint8_t> into,
                                                                           Clock::time_point deadline) = 0;
};

// Bytes held in memory; reading past them is the end of the stream.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  platform::runtime::Task<platform::Result<std::size_t>> read_some(std::span<std::uint8_t> into,
                                                                   Clock::time_point deadline) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

struct ReadLimits {
  Clock::duration per_byte = std::chrono::seconds(5);  // each byte of a frame length
  Clock::duration per_body = std::chrono::seconds(5);  // each frame body, whole
};

// One VarInt, one byte at a time, each byte under its own limit.
platform::runtime::Task<platform::Result<std::int32_t>> read_varint(std::reference_wrapper<ByteSource> source,
                                                                    Clock::duration per_byte);
// The status frame's document. Only the reading of the frame is under the
// limits; the decoding after it is cheap (the members no record reads are
// skipped, not built) and has no limit.
platform::runtime::Task<platform::Result<StatusDocument>> read_status(std::reference_wrapper<ByteSource> source,
                                                                      ReadLimits limits);
// The pong frame, read and discarded.
platform::runtime::Task<platform::Result<void>> read_pong(std::reference_wrapper<ByteSource> source, ReadLimits limits);

// ---- the exchange --------------------------------------------------------

using platform::net::Resolver;

struct StatusOptions {
  Resolver resolve;                                         // platform::net::system_resolver() when empty
  Clock::duration connect_limit = std::chrono::seconds(5);  // resolution and every connect attempt
  // Between the starts of connection attempts to a name's addresses.
  Clock::duration attempt_delay = std::chrono::milliseconds(250);
  ReadLimits limits;
};

// The status of the server at address:port; the offline record on any failure.
// A name's addresses are raced (platform::net::connect_first); one limit
// bounds the lookup and every attempt. A status read in time is decoded on
// the reading thread, outside the limit of its body. The pings hold sockets
// of the network layer's budget; a ping waits for one before its limits
// start.
platform::runtime::Task<ServerStatus> fetch_status(std::string address, std::uint16_t port, StatusOptions options);

// The command body: "invalid port: <port>" outside 0..65535, else the status.
platform::runtime::Task<platform::Result<ServerStatus>> fetch_status_checked(std::string address, std::int64_t port,
                                                                             StatusOptions options);

}  // namespace tarnavel::host

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::host::PlayerSampleEntry);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::host::ServerStatus);
