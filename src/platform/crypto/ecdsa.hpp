// ECDSA on the curve P-256 over OpenSSL: key generation, the public point's
// coordinates and ES256 signatures (SHA-256, r and s as 32 octets each).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/error/error.hpp"

struct evp_pkey_st;

namespace platform::crypto {

// A P-256 private key. Copies share one immutable key; signing from several
// threads at once is safe.
class P256Key {
 public:
  using Coordinate = std::array<std::uint8_t, 32>;
  // r then s, each unsigned big-endian in exactly 32 octets.
  using Signature = std::array<std::uint8_t, 64>;

  // A fresh key from the operating system's random source.
  static Result<P256Key> generate();

  // Coordinates of the public point, big-endian, leading zero octets kept.
  const Coordinate& public_x() const { return x_; }
  const Coordinate& public_y() const { return y_; }

  // ES256 over `message`: SHA-256 of the octets, signed with a random nonce.
  Result<Signature> sign_es256(std::span<const std::uint8_t> message) const;
  Result<Signature> sign_es256(std::string_view message) const;

 private:
  P256Key() = default;
  std::shared_ptr<evp_pkey_st> key_;
  Coordinate x_{};
  Coordinate y_{};
};

}  // namespace platform::crypto
