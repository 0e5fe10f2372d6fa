/*
 * Chooses the client id for the device-code flow and recognises ids in GUID form.
 */
#include "pellam/msa/client_id.hpp"

#include <cstdlib>

#include "platform/crypto/hex.hpp"
#include "platform/text/utf8.hpp"

namespace pellam::msa {

std::string device_flow_client_id() {
  const char* value = std::getenv(kClientIdVariable);
  if (value && *value && platform::text::is_valid_utf8(value)) return value;
  return std::string(kBuiltInClientId);
}

bool is_guid_client_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, which makes 36
    // characters with the digits.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!platform::crypto::is_hex_digit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace pellam::msa
