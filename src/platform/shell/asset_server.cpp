/*
 * Turns a request path into a response by trying a short list of table keys and unpacking the
 * first one present. serve() cuts and decodes the path, then asks lookup() for each candidate in
 * turn. lookup() unpacks an entry on its first use and keeps the plain bytes in plain_ under
 * mutex_, so later answers share them through a shared_ptr.
 */
#include "platform/shell/asset_server.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "platform/crypto/hex.hpp"

namespace platform::shell {

platform::Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return platform::fail("brotli: out of memory");
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  size_t avail_in = data.size();
  const std::uint8_t* next_in = data.data();
  for (;;) {
    size_t avail_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is taken before rc is examined, because the call that ends the stream can also write
    // its last bytes.
    out.insert(out.end(), chunk.data(), next_out);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      // An entry is exactly one stream, so leftover input is an error and is not ignored.
      if (avail_in != 0) return platform::fail("brotli: trailing bytes after the stream");
      return out;
    }
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole input was offered from the first call on, so a request for more means the stream
    // ends early; empty data ends here too.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return platform::fail("brotli: truncated stream");
    return platform::fail(std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (auto [ext, type] : kTypes) {
    // The strict size test leaves a name that is nothing but an extension, such as "/.js", to the
    // generic type. Matching is case-sensitive, so "a.PNG" gets the generic type as well.
    if (name.size() > ext.size() && name.ends_with(ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "a%20" becomes "a" and a space, while the cut-off
    // "a%2" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = platform::crypto::hex_digit_value(text[i + 1]);
      int lo = platform::crypto::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

AssetServer::AssetServer(std::span<const EmbeddedAsset> table, std::string csp) : csp_(std::move(csp)) {
  // The map holds spans, not copies, so the compressed bytes must outlive the server. For a
  // duplicate key, emplace keeps the first entry.
  for (const auto& a : table) table_.emplace(std::string(a.key), a.brotli);
}

platform::Result<std::optional<std::shared_ptr<const std::vector<std::uint8_t>>>> AssetServer::lookup(
    std::string_view key) const {
  // No method here changes table_ after construction, so it is read without the lock.
  auto it = table_.find(key);
  if (it == table_.end()) return std::optional<std::shared_ptr<const std::vector<std::uint8_t>>>{};
  std::lock_guard lock(mutex_);
  if (auto p = plain_.find(key); p != plain_.end()) return std::optional{p->second};
  // Unpacking under the lock keeps two threads from doing the same entry twice. A failure is not
  // stored, so the next request tries again.
  auto plain = brotli_decompress(it->second);
  if (!plain) return platform::fail(plain.error().context("asset " + std::string(key)));
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*plain));
  plain_.emplace(std::string(key), shared);
  return std::optional{shared};
}

platform::Result<ServedAsset> AssetServer::serve(std::string_view request_path) const {
  // Cutting precedes decoding, so an encoded "%3F" stays part of the file name.
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  std::string path = percent_decode(request_path);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // "/docs" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html".
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    auto found = TRY(lookup(key));
    if (!found) continue;
    ServedAsset out;
    out.key = key;
    // The type follows the key that answered: a missing "/assets/x.js" that falls back to
    // "/index.html" goes out as HTML, policy included.
    out.content_type = content_type_for(key);
    out.body = *found;
    if (out.content_type.starts_with("text/html")) out.content_security_policy = csp_;
    return out;
  }
  return platform::fail("asset not found: " + path);
}

}  // namespace platform::shell
