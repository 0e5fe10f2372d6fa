/*
 * Checks how request paths are resolved to brotli-compressed entries and what is answered when
 * that fails. Plain texts are compressed into a table, a server is built on it, and the key,
 * content type, policy and decompressed body of each answer are compared. The failure cases use a
 * table without a page, bytes that are not a brotli stream, and a stream cut short.
 */
#include "platform/shell/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::shell::AssetServer;
using platform::shell::EmbeddedAsset;

namespace {

// size goes in as the buffer's capacity and comes back as the number of bytes written, so the
// second resize trims the unused tail.
std::vector<std::uint8_t> compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const platform::shell::ServedAsset& a) { return std::string(a.body->begin(), a.body->end()); }

struct Table {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<EmbeddedAsset> entries;
  explicit Table(std::vector<std::pair<std::string, std::string>> plain) {
    // files is filled completely before entries is built from it, so its growth can no longer move
    // the strings and bytes an entry was made from.
    for (auto& [k, v] : plain) files.emplace_back(k, compress(v));
    for (auto& [k, v] : files) entries.push_back({k, v});
  }
};

}  // namespace

TEST(AssetServer, ServesEntriesAndFallsBackToThePage) {
  std::string big(300000, 'x');
  Table t({{"/index.html", "<!doctype html><p>page"},
           {"/assets/index-1.js", "console.log(1)"},
           {"/assets/font.woff2", big},
           {"/docs.html", "docs page"},
           {"/guide/index.html", "guide page"},
           {"/a b.css", "body{}"}});
  AssetServer server(t.entries, "default-src 'self'");

  // Queries and fragments are cut off and percent escapes decoded before the lookup. A path
  // without an exact entry may match with .html or /index.html added, as /docs and /guide do;
  // whatever is left, even /missing.png, gets the page.
  struct Case {
    std::string path, key, type;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-1.js", "/assets/index-1.js", "text/javascript; charset=utf-8"},
      {"/assets/font.woff2?v3.31.0", "/assets/font.woff2", "font/woff2"},
      {"/assets/index-1.js#frag", "/assets/index-1.js", "text/javascript; charset=utf-8"},
      {"/docs", "/docs.html", "text/html; charset=utf-8"},
      {"/guide", "/guide/index.html", "text/html; charset=utf-8"},
      {"/a%20b.css", "/a b.css", "text/css; charset=utf-8"},
      {"/play/server-42", "/index.html", "text/html; charset=utf-8"},
      {"/missing.png", "/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto served = server.serve(c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->content_security_policy.has_value(), c.type.starts_with("text/html")) << c.path;
  }
  EXPECT_EQ(text_of(*server.serve("/assets/font.woff2")), big);
  EXPECT_EQ(*server.serve("/")->content_security_policy, "default-src 'self'");
}

TEST(AssetServer, FailsWithoutAPageAndOnACorruptStream) {
  std::vector<std::uint8_t> junk{1, 2, 3, 4, 5};
  std::vector<EmbeddedAsset> entries{{"/x.js", junk}};
  AssetServer server(entries, "");
  // With no /index.html in the table there is nothing to fall back on, so an unknown path is an
  // error.
  auto missing = server.serve("/nothing");
  ASSERT_FALSE(missing);
  auto corrupt = server.serve("/x.js");
  ASSERT_FALSE(corrupt);
  EXPECT_NE(platform::error_string(corrupt.error()).find("asset /x.js: brotli"), std::string::npos);

  auto truncated = compress(std::string(5000, 'y'));
  // Half a stream must be reported as a failure, not answered as a shorter body.
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(platform::shell::brotli_decompress(truncated));
}
