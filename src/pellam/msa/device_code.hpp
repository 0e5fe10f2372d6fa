// Records of the device-code sign-in: the device code as the front end holds
// it, the two answers of the Microsoft account service, and the polling rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/args/device_code_response.hpp"
#include "platform/error/error.hpp"
#include "platform/json/value.hpp"

namespace pellam::msa {

// Answered by the start of the sign-in and handed back unchanged to the poll;
// the same record the command arguments decode.
using DeviceCodeResponse = tarnavel::app::args::DeviceCodeResponse;

// The device-code endpoint's answer.
struct LiveDeviceCodeResponse {
  std::string user_code;
  std::string device_code;
  std::string verification_uri;
  std::uint64_t interval = 0;
  std::uint64_t expires_in = 0;
  std::optional<std::string> message;
};

// A successful answer of the token endpoint to the device-code grant.
struct LiveTokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::int64_t expires_in = 0;
  std::optional<std::string> token_type;
  std::optional<std::string> scope;
  std::optional<std::string> user_id;
};

// The device code answered to the front end: the page with the code filled
// in is verification_uri + "?otc=" + user_code, joined as they are.
DeviceCodeResponse device_code_from_live(LiveDeviceCodeResponse live);

platform::Result<LiveDeviceCodeResponse> decode_live_device_code(std::string_view body);
platform::Result<LiveTokenResponse> decode_live_token(const platform::json::Value& body);

// Seconds between two token requests: the given interval, at least 1.
std::uint64_t first_poll_interval(std::uint64_t interval);
// After a "slow_down" answer: 5 seconds more, clamped to the range.
std::uint64_t slowed_poll_interval(std::uint64_t interval);
// Unix seconds at which the code expires, clamped to the range.
std::uint64_t poll_deadline(std::int64_t now_seconds, std::uint64_t expires_in);

}  // namespace pellam::msa
