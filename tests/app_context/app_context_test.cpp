/*
 * Checks the context the program starts from: identity, window, capability, content policy and
 * embedded files. Most tests build it anew with build_app_context and compare its parts with
 * literal values. The last one feeds its assets and served policy to an AssetServer, then follows
 * the links from the page to the script and style sheet, and from there to the icon font. It ends
 * by hashing the served script again, which ties the policy to the bytes the page receives.
 */
#include "app_context/app_context.hpp"

#include "app_context/content_policy.hpp"
#include "app_context/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>
#include <string>
#include <vector>

using namespace tarnavel::app_context;

namespace {

// Computes the script-src entry for some bytes on its own, as a check on the program's value. A
// SHA-256 digest is 32 bytes, which base64 turns into 44 characters, so the 64-byte buffer has
// room for them and the closing NUL that EVP_EncodeBlock writes.
std::string policy_source_of(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

}  // namespace

TEST(AppContext, DescribesTheOneWindowAndTheIdentity) {
  auto ctx = build_app_context();
  // The fields below are read through the result, so a failed build has to end the test here.
  ASSERT_TRUE(ctx) << platform::error_string(ctx.error());
  EXPECT_EQ(ctx->identity.name, "Tarnavel");
  EXPECT_EQ(ctx->identity.version, "0.1.0");
  EXPECT_EQ(ctx->identity.identifier, "com.selvo.tarnavel");
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.title, "Tarnavel");
  EXPECT_EQ(ctx->window.width, 1100);
  EXPECT_EQ(ctx->window.height, 700);
  EXPECT_EQ(ctx->window.min_width, 800);
  EXPECT_EQ(ctx->window.min_height, 560);
  EXPECT_FALSE(ctx->window.decorated);
  EXPECT_TRUE(ctx->window.resizable);
  EXPECT_EQ(ctx->window.start_path, "/index.html");
  EXPECT_EQ(ctx->dev_server.host, "127.0.0.1");
  EXPECT_EQ(ctx->dev_server.port, 1421);
  EXPECT_EQ(ctx->dev_server.scheme, "http");
  EXPECT_EQ(ctx->dev_server.path, "/");

  const auto& icon = ctx->window.icon;
  ASSERT_EQ(icon.width, 16);
  ASSERT_EQ(icon.height, 16);
  // Four bytes a pixel, 1024 in all. The loop steps by four and wants the same opaque colour in
  // each pixel, in the order red, green, blue, alpha.
  ASSERT_EQ(icon.rgba.size(), 16u * 16 * 4);
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    ASSERT_EQ(icon.rgba[i], 232);
    ASSERT_EQ(icon.rgba[i + 1], 84);
    ASSERT_EQ(icon.rgba[i + 2], 42);
    ASSERT_EQ(icon.rgba[i + 3], 255);
  }

  // The capability grants listening and harmless queries, nothing that moves
  // or closes the window.
  EXPECT_EQ(ctx->capability.window_label, "main");
  for (const char* granted : {"event.listen", "event.unlisten", "window.title", "window.is_maximized"})
    EXPECT_TRUE(ctx->capability.granted.contains(granted)) << granted;
  // These names must be absent from the granted set; a facility added there by mistake fails here.
  for (const char* refused : {"window.start_dragging", "window.minimize", "window.close", "window.set_title",
                              "window.set_position", "window.set_size"})
    EXPECT_FALSE(ctx->capability.granted.contains(refused)) << refused;
}

TEST(AppContext, PolicyHasTenDirectivesAndTheBundleHashInScriptSrc) {
  // The policy before the bundle's hash is added. Any change to a directive has to be made here
  // and in the served text below.
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https: http:; font-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost; media-src 'self'; object-src 'none'; "
            "base-uri 'none'; frame-ancestors 'none'");
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx);
  // The served text differs from the fixed one in a single place: the hash follows 'self' in
  // script-src, and the other directives keep their order and wording.
  EXPECT_EQ(ctx->served_policy,
            "default-src 'self'; script-src 'self' " + ctx->bundle_hash +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data: https: http:; font-src 'self' data:; "
                "connect-src 'self' ipc: http://ipc.localhost; media-src 'self'; object-src 'none'; "
                "base-uri 'none'; frame-ancestors 'none'");
  // New sources go to the end of script-src, in the order given. A policy without that directive
  // comes back unchanged; none is created for it.
  std::vector<std::string> two{"'a'", "'b'"};
  EXPECT_EQ(with_script_sources("default-src x; script-src 'self'", two), "default-src x; script-src 'self' 'a' 'b'");
  EXPECT_EQ(with_script_sources("img-src x", two), "img-src x");
}

TEST(AppContext, FixedInputsParseAndBadOnesFail) {
  EXPECT_TRUE(parse_semver("0.1.0"));
  EXPECT_EQ(parse_semver("1.22.3-beta.1")->pre_release, "beta.1");
  // The refused versions cover too few and too many parts, a leading zero (01), letters for
  // numbers, and a hyphen with no pre-release after it.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "a.b.c", "1.2.3-"}) EXPECT_FALSE(parse_semver(bad)) << bad;
  // An address without a scheme is refused, and so is port 99999, which is above the highest port
  // number, 65535.
  EXPECT_FALSE(parse_dev_server("127.0.0.1:1421"));
  EXPECT_FALSE(parse_dev_server("http://127.0.0.1:99999/"));
  // An empty pattern and one with a space in it are both refused.
  EXPECT_FALSE(parse_window_pattern(""));
  EXPECT_FALSE(parse_window_pattern("ma in"));
}

TEST(EmbeddedAssets, EveryEntryDecompressesAndThePageNamesItsFiles) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx);
  platform::shell::AssetServer server(ctx->assets, ctx->served_policy);
  ASSERT_GE(ctx->assets.size(), 6u);
  for (const auto& a : ctx->assets) {
    ASSERT_TRUE(a.key.starts_with("/")) << a.key;
    auto plain = server.lookup(a.key);
    // Two layers are checked before the body is read: that the lookup succeeded, and that it found
    // an entry for the key.
    ASSERT_TRUE(plain && *plain) << a.key;
    EXPECT_FALSE((**plain)->empty()) << a.key;
  }

  // The root path has to be answered with the index page, and the reply has to carry the policy
  // with the hash in it.
  auto page = server.serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_EQ(page->content_security_policy, ctx->served_policy);
  std::string html(page->body->begin(), page->body->end());
  EXPECT_NE(html.find("<html lang=\"en\""), std::string::npos);
  EXPECT_NE(html.find("<title>Tarnavel</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);  // no inline script

  // Every file the page and the style sheet name is in the table.
  std::smatch m;
  // The match holds iterators into html, so html must outlive each use of m. Group 1 is the
  // script's address, which must equal the key the bundle is stored under.
  ASSERT_TRUE(std::regex_search(html, m, std::regex("<script type=\"module\" crossorigin src=\"([^\"]+)\"")));
  EXPECT_EQ(m[1], std::string(bundle_key()));
  ASSERT_TRUE(std::regex_search(html, m, std::regex("<link rel=\"stylesheet\" crossorigin href=\"([^\"]+)\"")));
  auto css = server.serve(m[1].str());
  ASSERT_TRUE(css);
  EXPECT_EQ(css->key, m[1].str());
  EXPECT_EQ(css->content_type, "text/css; charset=utf-8");
  std::string style(css->body->begin(), css->body->end());
  // Group 1 stops at a quote, a question mark or a closing bracket, so
  // url("/assets/tabler-icons-x.ttf?v1") yields /assets/tabler-icons-x.ttf, the form in which the
  // table's keys are written.
  std::regex font_ref(R"re(url\("?(/assets/tabler-icons-[^"?)]+)[^)]*\))re");
  std::vector<std::string> fonts;
  for (auto it = std::sregex_iterator(style.begin(), style.end(), font_ref); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(server.serve((*it)[1].str())->key, (*it)[1].str());
    fonts.push_back((*it)[1].str());
  }
  // The icon font, cut to the page's icons, is one TrueType file; a query
  // on its address is cut off.
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_TRUE(fonts[0].ends_with(".ttf")) << fonts[0];
  // The same file must come back under its plain key when the address carries a query.
  auto icons = server.serve(fonts[0] + "?v3.31.0");
  ASSERT_TRUE(icons);
  EXPECT_EQ(icons->key, fonts[0]);
  EXPECT_EQ(icons->content_type, "font/ttf");

  // The policy's hash is the hash of the bundle that is served.
  auto bundle = server.serve(std::string(bundle_key()));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->content_type, "text/javascript; charset=utf-8");
  // The digest is taken over the body as served, since a browser hashes the script text it
  // receives and refuses it on a mismatch.
  EXPECT_EQ(policy_source_of(*bundle->body), bundle_script_hash());
  // Eight characters for the opening quote and "sha256-", 44 of base64 and the closing quote make
  // 53.
  EXPECT_EQ(bundle_script_hash().size(), 53u);
  // The page has an entry, but an empty one, in line with the lack of inline scripts checked
  // above.
  EXPECT_EQ(page_script_hashes().at("/index.html"), std::vector<std::string>{});
}
