// The OAuth client id of the sign-in.
#pragma once

#include <string>
#include <string_view>

namespace pellam::msa {

// The built-in public client id: a title client id of 16 hexadecimal digits
// (the authorization service refuses GUID-form ids). PLACEHOLDER: the
// registered id of the shipped application is deployment configuration and
// replaces this value; until then sign-in against the real services fails.
inline constexpr std::string_view kBuiltInClientId = "0000000000000000";

// Environment variable that overrides the client id of the device-code flow
// only (refresh and the account manager keep the built-in one).
inline constexpr const char* kClientIdVariable = "SELVO_CLIENT_ID";

// SELVO_CLIENT_ID when set, valid UTF-8 and not empty; else the built-in
// id. Read anew on every call.
std::string device_flow_client_id();

// True for the 8-4-4-4-12 hexadecimal GUID form (36 characters, either case).
bool is_guid_client_id(std::string_view client_id);

}  // namespace pellam::msa
