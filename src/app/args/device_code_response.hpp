// The device code of a sign-in as the front end holds it: answered by the
// sign-in start and handed back unchanged to the token poll.
#pragma once

#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnavel::app::args {

struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 5;    // seconds between token requests
  std::optional<std::string> message;

  friend bool operator==(const DeviceCodeResponse&, const DeviceCodeResponse&) = default;
};

}  // namespace tarnavel::app::args

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::DeviceCodeResponse);
