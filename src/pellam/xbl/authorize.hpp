// The Xbox Live step of the sign-in: a cached device token, then one SISU
// authorization that yields the user, title and authorization tokens.
#pragma once

#include <string>

#include "pellam/msa/cache.hpp"
#include "pellam/xbl/clock.hpp"
#include "pellam/xbl/response.hpp"
#include "pellam/xbl/xerr.hpp"
#include "platform/crypto/ecdsa.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace pellam::xbl {

struct SisuTokens {
  XblToken user;           // claim: user hash
  XblToken title;          // claim: title id
  XblToken authorization;  // claim: user hash

  friend bool operator==(const SisuTokens&, const SisuTokens&) = default;
};

// Base URLs (no trailing slash) and relying parties of the Xbox Live step.
struct XblServices {
  std::string device_auth;         // device authentication host
  std::string sisu;                // SISU authorization host
  std::string sign_in;             // Microsoft account sign-in host (server clock)
  std::string xbox_relying_party;  // "http://" + the parent domain of device_auth
  std::string game_relying_party;  // "rp://" + the game-services host + "/"
};

// What the step needs of the account manager. Copies share the device-token
// cache and the clock cell.
struct XblContext {
  platform::http::Client client;
  platform::crypto::P256Key signing_key;
  std::string device_type;  // "Win32"
  std::string device_id;    // 36-character lower-case UUID
  std::string client_id;    // SISU AppId; a GUID-form id is refused
  XblServices services;
  XerrPages pages;
  Cache<XblToken> device_token;
  ClockOffsetCell clock = process_clock_offset();
};

// Device token from the cache while valid (else requested and cached), then
// the SISU authorization with `msa_access_token`. Nothing but the device
// token is cached; every failure leaves the cache as it was.
platform::runtime::Task<AuthResult<SisuTokens>> get_xbl_token(XblContext context, std::string msa_access_token);

}  // namespace pellam::xbl
