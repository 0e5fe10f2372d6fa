/*
 * Makes short-lived certificates in memory with OpenSSL: a self-signed P-256 root, and server
 * certificates signed by that root. Both kinds start in new_cert and then receive their issuer
 * name, extensions and signature. The signature comes last because it covers everything set before
 * it. Results leave as PEM text, while the root's own key and certificate stay in Keys, where
 * issue reads them for each later signature.
 */
#include "fakes/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace fakes {
namespace {

std::atomic<long> g_serial{1000};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// `value` uses OpenSSL's configuration syntax. The context carries both certificates because
// "hash" is computed from the subject's key and "keyid" is read from the issuer.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const std::string& cn) {
  X509* x = X509_new();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), g_serial++);
  // Starting an hour back tolerates a clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return x;
}

std::string pem_of(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  std::string s(p, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

std::string pem_of(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string s(p, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

}  // namespace

struct TestCa::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Keys() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCa::~TestCa() = default;

const TestCa& TestCa::shared() {
  // Built on first use and kept for the whole process, so every caller sees the same root.
  static const std::unique_ptr<TestCa> ca = generate("Tarnavel Test Root");
  return *ca;
}

std::unique_ptr<TestCa> TestCa::generate(const std::string& common_name) {
  std::unique_ptr<TestCa> ca(new TestCa());
  ca->keys_ = std::make_unique<Keys>();
  ca->keys_->key = EVP_EC_gen("P-256");
  check(ca->keys_->key != nullptr, "CA key");
  X509* x = ca->keys_->cert = new_cert(ca->keys_->key, common_name);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  add_ext(x, x, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue needs this identifier: its "keyid:always" extension is taken from it.
  add_ext(x, x, NID_subject_key_identifier, "hash");
  check(X509_sign(x, ca->keys_->key, EVP_sha256()) > 0, "CA signature");
  ca->cert_pem_ = pem_of(x);
  return ca;
}

ServerCert TestCa::issue(const std::vector<std::string>& dns_names) const {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "server key");
  X509* x = new_cert(key, "localhost");
  X509_set_issuer_name(x, X509_get_subject_name(keys_->cert));
  std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const auto& n : dns_names) san += ",DNS:" + n;
  add_ext(x, keys_->cert, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(x, keys_->cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_ext(x, keys_->cert, NID_ext_key_usage, "serverAuth");
  add_ext(x, keys_->cert, NID_subject_alt_name, san);
  add_ext(x, keys_->cert, NID_subject_key_identifier, "hash");
  add_ext(x, keys_->cert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(x, keys_->key, EVP_sha256()) > 0, "server signature");
  ServerCert out{pem_of(x), pem_of(key)};
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace fakes
