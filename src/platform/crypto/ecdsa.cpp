/*
 * Generates P-256 keys and signs with them through OpenSSL, giving fixed-width octets in place of
 * OpenSSL's own number and DER forms. generate() copies the public coordinates out once, so
 * reading them later needs no OpenSSL call and cannot fail. Signing makes a fresh context per call
 * and only reads the shared key.
 */
#include "platform/crypto/ecdsa.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace platform::crypto {
namespace {

std::string openssl_reason(std::string_view what) {
  std::string text(what);
  // Takes the oldest queued error, then clears the rest so that they cannot show up in the text of
  // a later failure. The queue belongs to the calling thread.
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};

bool read_coordinate(EVP_PKEY* key, const char* name, P256Key::Coordinate& out) {
  // With a null pointer passed in, OpenSSL allocates the number and the caller must free it.
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
  std::unique_ptr<BIGNUM, BnFree> bn(raw);
  // Pads with zeros on the left: a 31-octet value gets one leading zero. A value too large gives
  // -1, which fails the comparison.
  return BN_bn2binpad(bn.get(), out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
}

}  // namespace

Result<P256Key> P256Key::generate() {
  EVP_PKEY* raw = EVP_EC_gen("P-256");
  if (!raw) return fail(openssl_reason("P-256 key generation failed"));
  P256Key key;
  // The key is owned from here on, so the early return below frees it too.
  key.key_ = std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free);
  if (!read_coordinate(raw, OSSL_PKEY_PARAM_EC_PUB_X, key.x_) ||
      !read_coordinate(raw, OSSL_PKEY_PARAM_EC_PUB_Y, key.y_))
    return fail(openssl_reason("reading the P-256 public point failed"));
  return key;
}

Result<P256Key::Signature> P256Key::sign_es256(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1)
    return fail(openssl_reason("ES256 signing failed"));
  // The first call only asks for the largest possible size. The second signs and sets der_len to
  // the real length, which can be smaller, so decoding must use der_len and not der.size().
  std::size_t der_len = 0;
  if (EVP_DigestSign(ctx.get(), nullptr, &der_len, message.data(), message.size()) != 1)
    return fail(openssl_reason("ES256 signing failed"));
  std::vector<unsigned char> der(der_len);
  if (EVP_DigestSign(ctx.get(), der.data(), &der_len, message.data(), message.size()) != 1)
    return fail(openssl_reason("ES256 signing failed"));

  // d2i_ECDSA_SIG moves the pointer it is given, hence the separate variable.
  const unsigned char* p = der.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len)),
                                                            ECDSA_SIG_free);
  if (!sig) return fail(openssl_reason("ES256 signature could not be decoded"));
  Signature out{};
  // DER drops leading zeros, so r and s are padded back to 32 octets each, r at 0 and s at 32.
  // Both numbers still belong to `sig`.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32)
    return fail("ES256 signature component does not fit 32 octets");
  return out;
}

Result<P256Key::Signature> P256Key::sign_es256(std::string_view message) const {
  return sign_es256(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace platform::crypto
