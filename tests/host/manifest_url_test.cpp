/*
 * Checks how a manifest url is split into a host base and a server id, and how file urls and error
 * texts are built for a host. The two splitting functions are tested apart first, then
 * parse_manifest_url, which needs both results and reports which one is missing. The remaining
 * tests cover host_fs_url and response_error_message, the latter on responses filled in by hand.
 * Nothing here opens a connection.
 */
#include "host/manifest_url.hpp"

#include <gtest/gtest.h>

#include "host/request_frame.hpp"

namespace tarnavel::host {
namespace {

TEST(ManifestUrl, DerivesHostBaseAndServerId) {
  struct Case {
    const char* url;
    std::optional<std::string> base;
    std::optional<std::string> id;
  };
  // The base expected when the port is absent or is the default of the scheme: ":443" is dropped
  // for https, while ":8443" stays.
  const std::string b = "https://10.0.0.5";
  // The last segment matches "manifest" in any case, but the ".json" ending only in lower case,
  // and it may repeat: "manifest.json.json" passes and "manifest.JSON" does not. An empty id, as
  // in "/servers//manifest", is a value and differs from no id. Ids stay percent-encoded, so "my
  // srv" and "my%20srv" give the same one.
  const Case cases[] = {
      {"https://10.0.0.5:8443/servers/abc/manifest", "https://10.0.0.5:8443", "abc"},
      {"https://10.0.0.5:443/servers/abc/manifest", b, "abc"},
      {"https://10.0.0.5/servers/abc/manifest.json", b, "abc"},
      {"https://10.0.0.5/servers/abc/MANIFEST.json", b, "abc"},
      {"https://10.0.0.5/servers/abc/Manifest", b, "abc"},
      {"https://10.0.0.5/servers/abc/manifest.json.json", b, "abc"},
      {"https://10.0.0.5/servers/abc/manifest.JSON", {}, {}},
      {"https://10.0.0.5/servers/abc/manifest.jsonx", {}, {}},
      {"https://10.0.0.5/servers/abc/manifests", {}, {}},
      {"https://10.0.0.5/servers/abc/manifest.txt", {}, {}},
      {"https://10.0.0.5/servers/abc/manifest/", {}, {}},
      {"https://10.0.0.5/servers/abc/manifest?x=1#frag", b, "abc"},
      {"https://10.0.0.5/pub/servers/abc/manifest", b, "abc"},
      {"https://10.0.0.5/SERVERS/abc/manifest", b, "abc"},
      {"https://10.0.0.5/server/abc/manifest", b, {}},
      {"https://10.0.0.5/files/manifest", b, {}},
      {"https://10.0.0.5/abc/manifest", b, {}},
      {"https://10.0.0.5/servers/my%20srv/manifest", b, "my%20srv"},
      {"https://10.0.0.5/servers/my srv/manifest", b, "my%20srv"},
      {"https://10.0.0.5/servers//manifest", b, ""},
      {"https://user:pw@Files.Example:8080/servers/a/manifest", "https://files.example:8080", "a"},
      {"ftp://files.example/servers/a/manifest", "ftp://files.example", "a"},
      {"http://[::1]:80/servers/a/manifest", "http://[::1]", "a"},
      {"file:///servers/a/manifest", {}, "a"},
      {"mailto:manifest", {}, {}},
      {"not a url", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(host_base_from_manifest_url(c.url), c.base);
    EXPECT_EQ(server_id_from_manifest_url(c.url), c.id);
  }
}

TEST(ManifestUrl, ParseChecksTheHostBaseFirst) {
  struct Case {
    const char* url;
    const char* error;
  };
  // The file url has a usable id yet gets the first error, because its base is missing. The last
  // two have a base and fail only on the id.
  const Case cases[] = {
      {"https://h.example/servers/abc/manifest/", "URL de manifest invalide"},
      {"https://h.example/servers/abc/info.json", "URL de manifest invalide"},
      {"file:///servers/a/manifest", "URL de manifest invalide"},
      {"https://h.example/server/abc/manifest", "URL de manifest sans /servers/<id>"},
      {"https://h.example/files/abc/manifest", "URL de manifest sans /servers/<id>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_manifest_url(c.url);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
  }
  // The "/p" before "/servers" is not part of the base, and the id keeps its "%20" undecoded.
  auto ok = parse_manifest_url("https://h.example:8443/p/servers/a%20b/manifest.json");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->base, "https://h.example:8443");
  EXPECT_EQ(ok->server_id, "a%20b");
}

TEST(ManifestUrl, FsUrlCarriesTheFormEncodedPath) {
  struct Case {
    const char* base;
    const char* suffix;
    const char* path;
    const char* url;
  };
  // Slashes at the end of the base are trimmed, so none are doubled. In the query a space becomes
  // "+", "~" becomes "%7E" and "é" its two UTF-8 bytes, while "*-._" stay. An empty path still
  // writes "?path=".
  const Case cases[] = {
      {"https://10.0.0.5//", "/read", "my dir/a&b.txt",
       "https://10.0.0.5/admin/servers/abc/fs/read?path=my+dir%2Fa%26b.txt"},
      {"https://10.0.0.5", "", "", "https://10.0.0.5/admin/servers/abc/fs?path="},
      {"https://10.0.0.5:8443", "/upload", "a*-._~é",
       "https://10.0.0.5:8443/admin/servers/abc/fs/upload?path=a*-._%7E%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto url = host_fs_url(c.base, "abc", c.suffix, c.path);
    ASSERT_TRUE(url.has_value()) << url.error().message();
    EXPECT_EQ(*url, c.url);
  }
  EXPECT_FALSE(host_fs_url("nonsense", "abc", "", "").has_value());
}

TEST(ResponseErrorMessage, PrefersTheHostsErrorString) {
  struct Case {
    int status;
    const char* body;
    const char* text;
  };
  // Only a string "error" member of an object is used, and of two the last one counts. A number,
  // an array, HTML or an empty body falls back to the status code and its reason phrase.
  const Case cases[] = {
      {403, R"({"error":"forbidden"})", "forbidden"},  {403, R"({"error":"x","error":"last"})", "last"},
      {404, "<html>Not here</html>", "404 Not Found"}, {404, "", "404 Not Found"},
      {404, R"({"error":42})", "404 Not Found"},       {404, R"({"message":"nope"})", "404 Not Found"},
      {404, R"(["error"])", "404 Not Found"},          {413, "too big", "413 Payload Too Large"},
      {599, "", "599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    platform::http::Response r;
    r.status = c.status;
    r.body = c.body;
    EXPECT_EQ(response_error_message(r), c.text);
  }
}

}  // namespace
}  // namespace tarnavel::host
