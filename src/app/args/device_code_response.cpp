/*
 * Maps a sign-in's device code to and from JSON through one table of fields, from which the macros
 * below it make the codec and the shape declared in the header.
 */
#include "app/args/device_code_response.hpp"

#include "platform/json/json.hpp"

using tarnavel::app::args::DeviceCodeResponse;

// The array form may end after the first three values; later ones take their
// defaults.
template <>
struct platform::json::Record<DeviceCodeResponse> {
  static constexpr std::string_view name = "DeviceCodeResponse";
  // Rows are matched by position in the array form, so the defaulted ones have to stay behind the
  // three that must be there.
  static constexpr auto fields = std::tuple{
      field("device_code", &DeviceCodeResponse::device_code),
      field("user_code", &DeviceCodeResponse::user_code),
      field("verification_uri", &DeviceCodeResponse::verification_uri),
      field("verification_uri_complete", &DeviceCodeResponse::verification_uri_complete).defaulted(),
      field("expires_in", &DeviceCodeResponse::expires_in).defaulted(),
      field("interval", &DeviceCodeResponse::interval).defaulted(),
      field("message", &DeviceCodeResponse::message).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(DeviceCodeResponse)
TARNAVEL_JSON_RECORD_SHAPE(DeviceCodeResponse)
