/*
 * Signs Xbox Live requests with a P-256 key and describes that key's public half as JSON. The
 * clock reading plus the server offset becomes a 1601-based timestamp, which goes both into the
 * signed octets and, readable, into the header sent with the request. The two copies must hold the
 * same value, so one `timestamp` argument feeds both. No state is kept between calls.
 */
#include "pellam/xbl/sign.hpp"

#include <array>
#include <chrono>

#include "platform/crypto/base64.hpp"

namespace pellam::xbl {
namespace {

constexpr std::uint32_t kPolicyVersion = 1;
// 11,644,473,600 seconds from 1601 to 1970, in 100-nanosecond units.
constexpr std::uint64_t kFiletimeEpoch = 116'444'736'000'000'000ull;

template <class Out>
void put_be(Out& out, std::uint64_t v, int octets) {
  // The highest octet goes first: with `octets` 4, the value 1 is appended as 00 00 00 01.
  for (int i = octets - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::uint64_t signature_timestamp(std::int64_t unix_seconds, std::int64_t offset_seconds) {
  // A negative offset converts modulo 2^64, so the sum still comes out right: 100 seconds with
  // offset -40 gives 60.
  auto s = static_cast<std::uint64_t>(unix_seconds) + static_cast<std::uint64_t>(offset_seconds);
  return s * 10'000'000ull + kFiletimeEpoch;
}

std::string signing_input(std::uint64_t timestamp, std::string_view method, std::string_view path,
                          std::optional<std::string_view> authorization, std::string_view body) {
  std::string out;
  // 17 is 4 + 1 + 8 + 1 for version and timestamp with their zero octets, plus the three zeros
  // after method, path and authorization; the last 1 ends the body.
  out.reserve(17 + method.size() + path.size() + (authorization ? authorization->size() : 0) + body.size() + 1);
  put_be(out, kPolicyVersion, 4);
  out.push_back('\0');
  put_be(out, timestamp, 8);
  out.push_back('\0');
  out += method;
  out.push_back('\0');
  out += path;
  out.push_back('\0');
  // An absent authorization still gets its zero octet below, so it signs the same octets as an
  // empty one.
  if (authorization) out += *authorization;
  out.push_back('\0');
  out += body;
  out.push_back('\0');
  return out;
}

platform::Result<std::string> sign_request_at(const platform::crypto::P256Key& key, std::uint64_t timestamp,
                                              std::string_view method, std::string_view path,
                                              std::optional<std::string_view> authorization, std::string_view body) {
  auto signature = key.sign_es256(signing_input(timestamp, method, path, authorization, body));
  if (!signature) return std::unexpected(signature.error().context("signing the Xbox Live request failed"));
  std::vector<std::uint8_t> header;
  // 4 octets of version, 8 of timestamp and 64 of signature; unlike the signed octets, the header
  // has no zero separators.
  header.reserve(76);
  put_be(header, kPolicyVersion, 4);
  put_be(header, timestamp, 8);
  header.insert(header.end(), signature->begin(), signature->end());
  return platform::crypto::base64_encode(header);
}

platform::Result<std::string> sign_xbl_request(const platform::crypto::P256Key& key, std::int64_t offset_seconds,
                                               std::string_view method, std::string_view path,
                                               std::optional<std::string_view> authorization, std::string_view body) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // A negative count would turn into a huge unsigned number in the timestamp, so it is refused
  // first.
  if (now.count() < 0) return platform::fail("the local clock reads before 1970; the request cannot be signed");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return sign_request_at(key, signature_timestamp(seconds, offset_seconds), method, path, authorization, body);
}

platform::json::Value proof_key_jwk(const platform::crypto::P256Key& key) {
  platform::json::Object jwk{
      {"alg", "ES256"},
      {"crv", "P-256"},
      {"kty", "EC"},
      {"use", "sig"},
      {"x", platform::crypto::base64url_encode(key.public_x())},
      {"y", platform::crypto::base64url_encode(key.public_y())},
  };
  return jwk;
}

}  // namespace pellam::xbl
