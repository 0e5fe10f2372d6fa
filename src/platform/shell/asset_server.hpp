// Serves the page's files out of a table of Brotli-compressed entries: path
// normalisation, the page fallback for unknown paths, content types and the
// content-security policy header of HTML answers.
#pragma once

#include "platform/error/error.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

// One embedded file: its key ("/assets/x.js") and its content as one Brotli
// stream.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

struct ServedAsset {
  std::string key;           // the table key that answered
  std::string content_type;  // e.g. "text/javascript"
  std::shared_ptr<const std::vector<std::uint8_t>> body;
  std::optional<std::string> content_security_policy;  // set on HTML answers
};

// Decompresses one Brotli stream.
platform::Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

// Content type of a file by its name's extension.
std::string content_type_for(std::string_view key);

// Percent-decodes a URI path ("%20" -> " "); malformed escapes stay as written.
std::string percent_decode(std::string_view text);

class AssetServer {
 public:
  // `csp` is sent with every HTML answer.
  AssetServer(std::span<const EmbeddedAsset> table, std::string csp);

  // Plain bytes of one entry by exact key, or nothing.
  platform::Result<std::optional<std::shared_ptr<const std::vector<std::uint8_t>>>> lookup(std::string_view key) const;

  // Answers a request path (query and fragment are cut off here): the entry
  // itself, else path + ".html", path + "/index.html", and finally the page
  // "index.html", so any route of the page reloads the page.
  platform::Result<ServedAsset> serve(std::string_view request_path) const;

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> table_;
  std::string csp_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, std::less<>> plain_;
};

}  // namespace platform::shell
