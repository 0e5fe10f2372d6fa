#include "platform/http/trust_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>

namespace platform::http::detail {
namespace {

X509_STORE* load_system_store() {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  const std::string file = default_ca_location(CURLINFO_CAINFO);
  const std::string folder = default_ca_location(CURLINFO_CAPATH);
  // The file is read now, once; the folder is looked up by subject hash
  // when a chain needs it, and what is found there stays in the store.
  bool any = false;
  if (!file.empty() && X509_STORE_load_file(store, file.c_str()) == 1) any = true;
  if (!folder.empty() && X509_STORE_load_path(store, folder.c_str()) == 1) any = true;
  if (!any) X509_STORE_set_default_paths(store);
  return store;
}

// Runs for each new TLS connection, after libcurl set its context up.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

}  // namespace

std::string default_ca_location(CURLINFO what) {
  std::string out;
  if (CURL* e = curl_easy_init()) {
    char* v = nullptr;
    if (curl_easy_getinfo(e, what, &v) == CURLE_OK && v) out = v;
    curl_easy_cleanup(e);
  }
  return out;
}

void* system_trust_store() {
  // Never freed: connections may be set up until the process ends.
  static X509_STORE* store = load_system_store();
  return store;
}

void use_trust_store(CURL* easy, void* store) {
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
}

}  // namespace platform::http::detail
