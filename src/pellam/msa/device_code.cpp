/*
 * Maps the two JSON answers of the device-code sign-in to their structs and holds the arithmetic
 * of the polling. A decoded device-code answer goes through device_code_from_live to become the
 * record for the front end. The interval and deadline functions keep no state, so the caller
 * carries the current interval from one poll to the next.
 */
#include "pellam/msa/device_code.hpp"

#include "pellam/msa/time_rules.hpp"
#include "platform/json/codec.hpp"

using pellam::msa::LiveDeviceCodeResponse;
using pellam::msa::LiveTokenResponse;
using platform::json::field;

// This specialisation, like the next one, must stand before the decode call that uses it, because
// the codec finds the field list through it.
template <>
struct platform::json::Record<LiveDeviceCodeResponse> {
  static constexpr std::string_view name = "LiveDeviceCodeResponse";
  static constexpr auto fields = std::tuple{
      field("user_code", &LiveDeviceCodeResponse::user_code),
      field("device_code", &LiveDeviceCodeResponse::device_code),
      field("verification_uri", &LiveDeviceCodeResponse::verification_uri),
      field("interval", &LiveDeviceCodeResponse::interval),
      field("expires_in", &LiveDeviceCodeResponse::expires_in),
      field("message", &LiveDeviceCodeResponse::message).optional(),
  };
};

template <>
struct platform::json::Record<LiveTokenResponse> {
  static constexpr std::string_view name = "LiveTokenResponse";
  static constexpr auto fields = std::tuple{
      field("access_token", &LiveTokenResponse::access_token),
      field("refresh_token", &LiveTokenResponse::refresh_token).optional(),
      field("expires_in", &LiveTokenResponse::expires_in),
      field("token_type", &LiveTokenResponse::token_type).optional(),
      field("scope", &LiveTokenResponse::scope).optional(),
      field("user_id", &LiveTokenResponse::user_id).optional(),
  };
};

namespace pellam::msa {

DeviceCodeResponse device_code_from_live(LiveDeviceCodeResponse live) {
  DeviceCodeResponse out;
  // Joined first, because the address and the user code are moved out of live just below.
  out.verification_uri_complete = live.verification_uri + "?otc=" + live.user_code;
  out.device_code = std::move(live.device_code);
  out.user_code = std::move(live.user_code);
  out.verification_uri = std::move(live.verification_uri);
  out.expires_in = live.expires_in;
  out.interval = live.interval;
  out.message = std::move(live.message);
  return out;
}

platform::Result<LiveDeviceCodeResponse> decode_live_device_code(std::string_view body) {
  return platform::json::decode<LiveDeviceCodeResponse>(body);
}

// Takes a parsed value, not text, so a caller can look at the same body for an error answer
// without parsing it twice.
platform::Result<LiveTokenResponse> decode_live_token(const platform::json::Value& body) {
  return platform::json::decode_value<LiveTokenResponse>(body);
}

std::uint64_t first_poll_interval(std::uint64_t interval) { return interval == 0 ? 1 : interval; }

// An interval of 5 becomes 10, then 15 if the new value is passed in again.
std::uint64_t slowed_poll_interval(std::uint64_t interval) { return saturating_add(interval, std::uint64_t{5}); }

std::uint64_t poll_deadline(std::int64_t now_seconds, std::uint64_t expires_in) {
  // A negative clock counts as 0 before the cast, which would otherwise turn it into a huge
  // unsigned time. With now 1000 and a lifetime of 900 the deadline is 1900.
  return saturating_add(static_cast<std::uint64_t>(now_seconds < 0 ? 0 : now_seconds), expires_in);
}

}  // namespace pellam::msa
