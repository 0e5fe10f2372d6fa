#include "platform/http/trust_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/fs/file_stamp.hpp"

namespace platform::http::detail {
namespace {

X509_STORE* load_store(const std::string& file, const std::string& folder) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  // The file is read now, once; the folder is looked up by subject hash
  // when a chain needs it, and what is found there stays in the store.
  bool any = false;
  if (!file.empty() && X509_STORE_load_file(store, file.c_str()) == 1) any = true;
  if (!folder.empty() && X509_STORE_load_path(store, folder.c_str()) == 1) any = true;
  if (!any) X509_STORE_set_default_paths(store);
  return store;
}

// The current store and what it was made from. A connection takes a
// reference to the store of its time; a store made again replaces it for
// later connections, and the old one ends with its last connection.
class SystemTrust {
 public:
  SystemTrust(std::string file, std::string folder)
      : file_(std::move(file)),
        folder_(std::move(folder)),
        watch_({file_, folder_}),
        store_(load_store(file_, folder_)) {}

  bool usable() const { return store_ != nullptr; }

  // Makes the store again when its file or folder changed; the number of
  // the store now.
  std::uint64_t refresh() {
    if (watch_.changed()) {
      if (X509_STORE* fresh = load_store(file_, folder_)) {
        std::lock_guard lock(mu_);
        X509_STORE_free(store_);
        store_ = fresh;
        ++generation_;
      }
    }
    return generation_;
  }

  // The store for a new connection, with a reference the caller frees.
  X509_STORE* acquire() {
    refresh();
    std::lock_guard lock(mu_);
    X509_STORE_up_ref(store_);
    return store_;
  }

 private:
  const std::string file_;
  const std::string folder_;
  fs::ChangeWatch watch_;
  std::mutex mu_;
  X509_STORE* store_;
  std::atomic<std::uint64_t> generation_{1};
};

// The system store once it is made (by the first TLS connection).
std::atomic<SystemTrust*> made{nullptr};

// Runs for each new TLS connection, after libcurl set its context up.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* trust) {
  X509_STORE* store = static_cast<SystemTrust*>(trust)->acquire();
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  X509_STORE_free(store);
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
  static SystemTrust* trust = [] {
    auto* t = new SystemTrust(default_ca_location(CURLINFO_CAINFO), default_ca_location(CURLINFO_CAPATH));
    if (!t->usable()) return static_cast<SystemTrust*>(nullptr);
    made.store(t);
    return t;
  }();
  return trust;
}

std::uint64_t trust_store_generation() {
  // Before the first TLS connection no session can exist to be resumed.
  SystemTrust* trust = made.load();
  return trust ? trust->refresh() : 0;
}

void use_trust_store(CURL* easy, void* trust) {
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // libcurl would otherwise keep the first connection's store for the whole
  // multi handle and put it back over the one the callback gives.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, trust);
}

}  // namespace platform::http::detail
