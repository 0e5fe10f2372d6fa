// The roots that HTTPS connections are checked against. libcurl built with
// both a CA file and a CA folder would read the whole CA file again for
// every new TLS connection; instead every handle gets one shared OpenSSL
// store through its SSL_CTX callback. The store is made again when the CA
// file or folder changes (looked at before a new TLS connection, at most
// once a second), so a root added to or removed from the system takes
// effect for the next connection of a process that runs for days.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace platform::http::detail {

// Where libcurl looks by itself (CURLINFO_CAINFO: the CA file,
// CURLINFO_CAPATH: the CA folder), as a fresh handle answers; empty when
// it has none.
std::string default_ca_location(CURLINFO what);

// The system's CA file and CA folder (as libcurl was built to use them),
// made into a store on first use; null when it cannot be made.
void* system_trust_store();

// The number of the system store now, after looking whether its file or
// folder changed (at most once a second) and making it again if so; it
// grows with each remaking, and is 0 while there is no store yet (before the
// first TLS connection). A TLS session made under an earlier store must not
// be resumed (resumption skips the check of the peer), so a handle that may
// hold such sessions is not used again.
std::uint64_t trust_store_generation();

// Lets `easy` check its peer against the current store of `trust` (from
// system_trust_store()) and keeps libcurl from loading a CA file or folder
// of its own.
void use_trust_store(CURL* easy, void* trust);

}  // namespace platform::http::detail
