/*
 * Checks request signing from outside, with OpenSSL verifying what the signing code produced. A
 * generated key is exported through proof_key_jwk, rebuilt from that JWK alone by key_from_jwk,
 * and used by verify on the signature taken from the decoded header. The message to verify is
 * built again with signing_input, so the timestamp in the header and the one that was signed must
 * agree. The timestamp and layout tests pin those two ingredients to fixed values first, since the
 * round trip alone would not notice a layout that is consistently wrong.
 */
#include "pellam/xbl/sign.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <chrono>
#include <memory>

#include "platform/crypto/base64.hpp"
#include "platform/json/json.hpp"

namespace pellam::xbl {
namespace {

using platform::crypto::P256Key;

// The explicit move is needed because *key is an lvalue inside the result wrapper and would
// otherwise be copied.
P256Key make_key() {
  auto key = P256Key::generate();
  EXPECT_TRUE(key.has_value());
  return std::move(*key);
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// An OpenSSL public key rebuilt from nothing but the JWK's "x" and "y".
std::shared_ptr<EVP_PKEY> key_from_jwk(const platform::json::Value& jwk) {
  auto x = platform::crypto::base64url_decode(*jwk.find("x")->if_string());
  auto y = platform::crypto::base64url_decode(*jwk.find("y")->if_string());
  // Both coordinates must be full width. A shortened x would shift y inside the joined point and
  // describe a different one.
  if (!x || !y || x->size() != 32 || y->size() != 32) return nullptr;
  // 0x04 marks an uncompressed point, so the whole is 1 + 32 + 32 = 65 bytes.
  std::vector<unsigned char> point{0x04};
  point.insert(point.end(), x->begin(), x->end());
  point.insert(point.end(), y->begin(), y->end());

  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
  // The builder keeps a reference to these bytes, so point must stay alive and unchanged until
  // OSSL_PARAM_BLD_to_param has run.
  OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY* out = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &out, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  return std::shared_ptr<EVP_PKEY>(out, EVP_PKEY_free);
}

// ES256 verification of raw r||s over `message` with OpenSSL.
bool verify(EVP_PKEY* key, std::span<const std::uint8_t> rs, std::string_view message) {
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  // rs must hold at least 64 bytes, r first and then s. ECDSA_SIG_set0 takes ownership of both
  // numbers, which are then released along with sig.
  ECDSA_SIG_set0(sig.get(), BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // OpenSSL's verifier expects a DER signature, not the raw pair. Because der starts as null, i2d
  // allocates the buffer, and it has to be released with OPENSSL_free after the check.
  int der_len = i2d_ECDSA_SIG(sig.get(), &der);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Compared with 1 because OpenSSL can report errors as negative values, which would count as
  // true.
  bool ok = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx.get(), der, der_len, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

TEST(SignTest, Timestamps) {
  // One second is 10'000'000 units on top of a fixed base. The second argument is an offset in
  // seconds added to the clock: 100 with -90 equals 10 with 0. Results fall on whole seconds, so
  // the remainder is zero.
  EXPECT_EQ(signature_timestamp(1, 0), 116'444'736'010'000'000ull);
  EXPECT_EQ(signature_timestamp(0, 0), 116'444'736'000'000'000ull);
  EXPECT_EQ(signature_timestamp(100, -90), signature_timestamp(10, 0));
  EXPECT_EQ(signature_timestamp(1'700'000'000, 90) % 10'000'000, 0u);
}

TEST(SignTest, SigningInputLayout) {
  // Every byte of t differs, so a wrong byte order cannot pass.
  const std::uint64_t t = 0x0102030405060708ull;
  using namespace std::string_literals;
  // Fourteen bytes: 0 0 0 1, a zero, the eight timestamp bytes with the highest first, and another
  // zero. The s suffix keeps the embedded zeros, where a plain C string would end at the first.
  const std::string head = "\0\0\0\1\0\1\2\3\4\5\6\7\x08\0"s;
  struct Case {
    std::optional<std::string_view> authorization;
    std::string_view body;
    std::string expected;
  };
  // Each field ends with a zero byte even when it is empty. A missing authorization therefore
  // leaves two zeros in a row after the path, and an empty body adds a third.
  const Case cases[] = {
      {std::nullopt, "{\"a\":1}", head + "POST\0/authorize\0\0{\"a\":1}\0"s},
      {std::nullopt, "", head + "POST\0/authorize\0\0\0"s},
      {"XBL3.0 x=h;t", "B", head + "POST\0/authorize\0XBL3.0 x=h;t\0B\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(signing_input(t, "POST", "/authorize", c.authorization, c.body), c.expected);
}

TEST(SignTest, HeaderVerifiesAgainstTheProofKey) {
  auto key = make_key();
  auto jwk = proof_key_jwk(key);
  auto public_key = key_from_jwk(jwk);
  ASSERT_TRUE(public_key);

  const std::string body = R"({"Properties":{"AuthMethod":"ProofOfPossession"},"TokenType":"JWT"})";
  const std::uint64_t t = signature_timestamp(1'700'000'123, 7);
  auto header = sign_request_at(key, t, "POST", "/device/authenticate", std::nullopt, body);
  ASSERT_TRUE(header.has_value());
  // 76 bytes are 25 groups of three plus one left over, so base64 needs 26 groups of four
  // characters: 104. The 76 are 4 leading bytes, 8 of timestamp and 64 of signature.
  ASSERT_EQ(header->size(), 104u);
  auto raw = platform::crypto::base64_decode(*header);
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), 76u);

  const std::string input = signing_input(t, "POST", "/device/authenticate", std::nullopt, body);
  // The header repeats the start of the signing input but leaves out the zero at index 4, hence
  // bytes 0 to 3 joined with 5 to 12.
  EXPECT_EQ(std::vector<std::uint8_t>(raw->begin(), raw->begin() + 12),
            bytes_of(input.substr(0, 4) + input.substr(5, 8)));
  std::span<const std::uint8_t> rs(raw->data() + 12, 64);
  EXPECT_TRUE(verify(public_key.get(), rs, input));
  // Any other signed octets fail: the body, the path, an added authorization.
  EXPECT_FALSE(
      verify(public_key.get(), rs, signing_input(t, "POST", "/device/authenticate", std::nullopt, body + " ")));
  EXPECT_FALSE(verify(public_key.get(), rs, signing_input(t, "POST", "/authorize", std::nullopt, body)));
  EXPECT_FALSE(verify(public_key.get(), rs, signing_input(t, "POST", "/device/authenticate", "XBL3.0 x=h;t", body)));
  // A shift of one second in the timestamp must break the signature as well.
  EXPECT_FALSE(
      verify(public_key.get(), rs, signing_input(t + 10'000'000, "POST", "/device/authenticate", std::nullopt, body)));
  // Another key's proof key does not verify it.
  auto other = key_from_jwk(proof_key_jwk(make_key()));
  EXPECT_FALSE(verify(other.get(), rs, input));
}

TEST(SignTest, LiveClockHeaderCarriesCurrentTimestamp) {
  auto key = make_key();
  // The clock is read on both sides of the call, since a second may tick over in between and an
  // exact comparison would then fail now and then.
  auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto header = sign_xbl_request(key, 90, "POST", "/authorize", std::nullopt, "{}");
  auto after =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(header.has_value());
  auto raw = platform::crypto::base64_decode(*header);
  ASSERT_TRUE(raw && raw->size() == 76);
  std::uint64_t t = 0;
  // Bytes 4 to 11 hold the timestamp, highest byte first. The signing input below is rebuilt from
  // this value, not from the clock.
  for (int i = 4; i < 12; ++i) t = (t << 8) | (*raw)[i];
  EXPECT_GE(t, signature_timestamp(before, 90));
  EXPECT_LE(t, signature_timestamp(after, 90));
  EXPECT_EQ(t % 10'000'000, 0u);
  EXPECT_TRUE(verify(key_from_jwk(proof_key_jwk(key)).get(), std::span<const std::uint8_t>(raw->data() + 12, 64),
                     signing_input(t, "POST", "/authorize", std::nullopt, "{}")));
}

TEST(SignTest, ProofKeyShape) {
  auto key = make_key();
  const std::string text = platform::json::write(proof_key_jwk(key), {platform::json::Style::compact, true});
  const std::string x = platform::crypto::base64url_encode(key.public_x());
  const std::string y = platform::crypto::base64url_encode(key.public_y());
  EXPECT_EQ(text, R"({"alg":"ES256","crv":"P-256","kty":"EC","use":"sig","x":")" + x + R"(","y":")" + y + R"("})");
  // 32 bytes are ten groups of three and two bytes over, which unpadded base64url writes as 40 + 3
  // = 43 characters.
  EXPECT_EQ(x.size(), 43u);
  EXPECT_EQ(y.size(), 43u);
}

TEST(SignTest, LeadingZeroCoordinateKeepsItsLength) {
  // About one key in 256 has an x that begins with a zero octet.
  for (int i = 0; i < 8192; ++i) {
    // Keys are drawn until one fits. With a chance of 1 in 256 per key, 8192 misses in a row have
    // a probability of about e^-32, so reaching FAIL points to a real fault rather than bad luck.
    auto key = make_key();
    if (key.public_x()[0] != 0) continue;
    auto jwk = proof_key_jwk(key);
    const std::string& x = *jwk.find("x")->if_string();
    // If the leading zero were dropped, 31 bytes would encode to 42 characters. The first
    // character is "A" because it carries the top six bits, all zero here, and key_from_jwk
    // accepts nothing but 32-byte coordinates.
    EXPECT_EQ(x.size(), 43u);
    EXPECT_EQ(x.substr(0, 1), "A");
    EXPECT_TRUE(key_from_jwk(jwk));
    return;
  }
  FAIL() << "no key with a leading zero octet in x";
}

}  // namespace
}  // namespace pellam::xbl
