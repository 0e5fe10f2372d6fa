// Signed Xbox Live requests: the "Signature" header over method, path,
// authorization and body, and the public key as the "ProofKey" JSON Web Key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/ecdsa.hpp"
#include "platform/error/error.hpp"
#include "platform/json/value.hpp"

namespace pellam::xbl {

// The timestamp of a signature: 100-nanosecond intervals since 1601-01-01
// UTC of the whole Unix seconds plus the server-clock offset, in plain
// wrapping 64-bit arithmetic.
std::uint64_t signature_timestamp(std::int64_t unix_seconds, std::int64_t offset_seconds);

// The octets that are hashed and signed: policy version 1 (4 octets), 00,
// the timestamp (8 octets, big-endian), 00, method, 00, path, 00,
// authorization (nothing when absent), 00, body, 00.
std::string signing_input(std::uint64_t timestamp, std::string_view method, std::string_view path,
                          std::optional<std::string_view> authorization, std::string_view body);

// The "Signature" header for a request sent at `timestamp`: Base64 of
// version, timestamp, r and s (76 octets, 104 characters).
platform::Result<std::string> sign_request_at(const platform::crypto::P256Key& key, std::uint64_t timestamp,
                                              std::string_view method, std::string_view path,
                                              std::optional<std::string_view> authorization, std::string_view body);

// The same at the local clock corrected by `offset_seconds`. Fails for a
// local clock before 1970.
platform::Result<std::string> sign_xbl_request(const platform::crypto::P256Key& key, std::int64_t offset_seconds,
                                               std::string_view method, std::string_view path,
                                               std::optional<std::string_view> authorization, std::string_view body);

// {"alg":"ES256","crv":"P-256","kty":"EC","use":"sig","x":...,"y":...} with
// the public coordinates in unpadded Base64url (43 characters each).
platform::json::Value proof_key_jwk(const platform::crypto::P256Key& key);

}  // namespace pellam::xbl
