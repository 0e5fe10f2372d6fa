// The manifest reads, file manager and uploads against loopback file hosts,
// plain and TLS, asserting on the traffic the fakes recorded.
#include <gtest/gtest.h>

#include <fstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/temp_folders.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/file_host_fake.hpp"
#include "platform/crypto/digest.hpp"
#include "host/file_manager.hpp"
#include "host/manifest_fetch.hpp"
#include "host/uploads.hpp"
#include "app/http_clients.hpp"
#include "platform/http/client.hpp"

namespace tarnavel::host {
namespace {

using fakes::FakeServer;
using fakes::Reply;
using platform::Result;
using platform::runtime::Task;

// Carries an unknown field, "extra", and omits the optional ones, so that reading it shows both
// what is dropped and what is filled in.
const std::string kManifest =
    R"({"name":"S","address":"mc.example","port":25565,"extra":[1],"minecraft":{"version":"1.20.1",)"
    R"("loader":{"type":"fabric","version":"0.15"}},"files":[]})";
// The same manifest after a read: "extra" is gone, the absent id becomes an empty string,
// description, icon and banner become null, and manifestVersion becomes 0.
const std::string kManifestAnswer =
    R"({"id":"","name":"S","description":null,"address":"mc.example","port":25565,"icon":null,"banner":null,)"
    R"("manifestVersion":0,"minecraft":{"version":"1.20.1","loader":{"type":"fabric","version":"0.15"}},"files":[]})";

using fakes::FakeFileHost;
using Part = FakeFileHost::FormPart;

std::vector<Part> parts_of(const fakes::Seen& seen) { return FakeFileHost::form_parts(seen); }

// Folds success and failure into one string, so a table of cases can hold either outcome in a
// single column.
std::string answer(Result<std::string> r) { return r ? *r : "error: " + platform::error_string(r.error()); }

// Gives each test a plain and a TLS loopback host, a scratch folder, and a HostContext whose guard
// logs the URLs it is asked about and can be told to refuse them.
class FileHost : public ::testing::Test {
 protected:
  app::testing::TempFolders folders;
  FakeServer plain;
  FakeServer tls{{.tls = true}};
  std::shared_ptr<tarnavel::app::Endpoints> endpoints = std::make_shared<tarnavel::app::Endpoints>();
  // Shared with the guards that context() hands out, so a URL judged inside a command shows up
  // here.
  std::shared_ptr<std::vector<std::string>> guarded = std::make_shared<std::vector<std::string>>();
  // Copied into the guard when context() is called; a change affects only contexts made
  // afterwards.
  std::optional<std::string> refusal;
  std::string manifest_url;

  // https URLs naming files.example reach the TLS fake on loopback, and its certificate is
  // accepted because the shared test root is added to the client's trust.
  void SetUp() override {
    endpoints->test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
    endpoints->test.connect_to = {tls.connect_to("files.example")};
    manifest_url = plain.url("/servers/abc/manifest");
  }

  // A static coroutine with parameters by value, not a coroutine lambda: parameters are kept in
  // the coroutine frame, whereas a lambda's captures die with the lambda object, possibly before
  // the task has finished.
  static Task<Result<void>> judge(std::shared_ptr<std::vector<std::string>> log, std::optional<std::string> refusal,
                                  std::string url) {
    log->push_back(std::move(url));
    if (refusal) co_return platform::fail(*refusal);
    co_return Result<void>{};
  }

  HostContext context() const {
    return HostContext{
        endpoints, [log = guarded, refusal = refusal](std::string url) { return judge(log, refusal, std::move(url)); }};
  }

  template <class T>
  T run(Task<T> task) {
    return platform::runtime::block_on(std::move(task));
  }

  // Without a token this takes the anonymous read, with one the authorised read; either way the
  // outcome becomes text that can be compared.
  std::string manifest(std::string url, std::optional<std::string> token = {}) {
    auto r = token ? run(fetch_manifest_with_auth(context(), std::move(url), *token))
                   : run(fetch_manifest(context(), std::move(url)));
    return r ? sync::serialize_server_manifest(*r) : "error: " + platform::error_string(r.error());
  }

  std::filesystem::path local_file(const std::string& name, const std::string& content) {
    auto p = folders.root / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

TEST_F(FileHost, ManifestReadsAnswerTheNormalisedRecord) {
  plain.route("GET", "/servers/abc/manifest", Reply::text(200, kManifest));
  EXPECT_EQ(manifest(manifest_url), kManifestAnswer);
  EXPECT_EQ(manifest(manifest_url, "tok"), kManifestAnswer);
  auto seen = plain.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok");
  // Two reads but one entry: only the read that carries a token asks the guard.
  EXPECT_EQ(*guarded, std::vector<std::string>{manifest_url});

  struct Case {
    Reply reply;
    const char* anonymous;
    // Null where both reads give the same message; the wording differs only for a failed status.
    const char* with_auth;
  };
  // Status 299 still counts as success, so its body is parsed and fails there instead. The column
  // is where the object ends: "{}" gives 2, and the 99-character manifest without files gives 99.
  const Case cases[] = {
      {Reply::text(404, R"({"error":"gone"})"), "error: manifest fetch failed: 404 Not Found",
       "error: manifest fetch with auth failed: 404 Not Found"},
      {Reply::text(299, "{}"), "error: error decoding response body: missing field `name` at line 1 column 2", nullptr},
      {Reply::text(200, R"({"name":"S","address":"a","port":1,"minecraft":{"version":"v","loader":{"type":"t",)"
                        R"("version":"v"}}})"),
       "error: error decoding response body: missing field `files` at line 1 column 99", nullptr},
      {Reply::text(200, ""), "error: error decoding response body: EOF while parsing a value at line 1 column 0",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anonymous);
    plain.route("GET", "/servers/abc/manifest", c.reply);
    EXPECT_EQ(manifest(manifest_url), c.anonymous);
    EXPECT_EQ(manifest(manifest_url, "tok"), c.with_auth ? c.with_auth : c.anonymous);
  }
}

// The https host redirects to the plain one, which does have a manifest to serve. A followed
// redirect would therefore succeed and leave a request in the plain host's log.
TEST_F(FileHost, NoRedirectFromHttpsToHttpAndNothingPastTheGuard) {
  plain.route("GET", "/servers/abc/manifest", Reply::text(200, kManifest));
  tls.route("GET", "/servers/abc/manifest", Reply::redirect(302, plain.url("/servers/abc/manifest")));
  tls.route("GET", "/admin/servers/abc/fs", Reply::redirect(302, plain.url("/admin/servers/abc/fs")));
  const std::string secure = "https://files.example/servers/abc/manifest";
  const std::string why = "redirect to " + plain.url("/servers/abc/manifest") + " refused: https to plain http";
  EXPECT_EQ(manifest(secure), "error: manifest fetch failed: " + why);
  EXPECT_EQ(manifest(secure, "tok"), "error: manifest fetch with auth failed: " + why);
  EXPECT_EQ(answer(run(list_host_fs(context(), secure, "tok", ""))),
            "error: redirect to " + plain.url("/admin/servers/abc/fs") + " refused: https to plain http");
  // The host's own `error` text of that 3xx answer stays beside the refusal.
  Reply moved = Reply::redirect(302, plain.url("/admin/servers/abc/fs"));
  moved.body = R"({"error":"moved to plain"})";
  tls.route("GET", "/admin/servers/abc/fs", moved);
  EXPECT_EQ(answer(run(list_host_fs(context(), secure, "tok", ""))),
            "error: redirect to " + plain.url("/admin/servers/abc/fs") +
                " refused: https to plain http (the host's answer: moved to plain)");
  // Covers all the calls above: each redirect was refused before anything was sent over plain
  // http, the token included.
  EXPECT_TRUE(plain.requests().empty());

  refusal = "host is not a registered filehost — refusing to send credentials";
  // Empties the log of the redirect requests, so the final check sees only what the refused calls
  // sent.
  tls.clear_log();
  EXPECT_EQ(manifest(secure, "tok"), "error: " + *refusal);
  EXPECT_EQ(answer(run(read_host_file(context(), secure, "tok", "a"))), "error: " + *refusal);
  // Neither the kind "Icon" nor the path is valid, yet the guard's refusal is what comes back, so
  // the guard is asked before either is checked.
  EXPECT_EQ(answer(run(upload_server_asset(context(), secure, "tok", "Icon", "/nowhere"))), "error: " + *refusal);
  EXPECT_TRUE(tls.requests().empty());
}

TEST_F(FileHost, ListingDecodesEntriesFromTheParsedAnswer) {
  struct Case {
    const char* body;
    const char* result;
  };
  // An entry may be an object or an array in the order name, dir, size, mtime. A repeated key
  // keeps its last value, so size 3 then 4 reads as 4. An answer without "entries" is an empty
  // list, but an explicit null is an error.
  const Case cases[] = {
      {R"({"entries":[{"name":"a","size":3,"dir":false,"mtime":"t","x":1,"size":4},["b",true,0,"u"]]})",
       R"([{"name":"a","dir":false,"size":4,"mtime":"t"},{"name":"b","dir":true,"size":0,"mtime":"u"}])"},
      {"{}", "[]"},
      {"[]", "[]"},
      {R"({"other":1})", "[]"},
      {R"({"entries":null})", "error: invalid type: null, expected a sequence"},
      {R"({"entries":[{"name":"a","dir":false,"size":1}]})", "error: missing field `mtime`"},
      {R"({"entries":[{"name":"a","dir":false,"size":-1,"mtime":"t"}]})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"entries":[{"name":"a","dir":false,"size":1.5,"mtime":"t"}]})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"entries":[["a",false,1]]})", "error: invalid length 3, expected struct FsEntry with 4 elements"},
      {"", "error: error decoding response body: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    plain.route("GET", "/admin/servers/abc/fs", Reply::text(200, c.body));
    EXPECT_EQ(answer(run(list_host_fs(context(), manifest_url, "tok", "my dir/sub"))), c.result);
  }
  auto seen = plain.requests().back();
  // The path is form-encoded: the space becomes "+" and the slash "%2F".
  EXPECT_EQ(seen.target, "/admin/servers/abc/fs?path=my+dir%2Fsub");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
}

TEST_F(FileHost, ReadDecodesTheContentFromText) {
  struct Case {
    const char* body;
    const char* result;
  };
  // Unlike the listing, a repeated field is an error here. Columns count from 1: in the
  // trailing-characters case the object fills columns 1 to 15, a space takes 16, and the stray x
  // is at 17. The duplicate is reported at 24, where the second key ends.
  const Case cases[] = {
      {R"({"content":"a\nb","x":1})", R"("a\nb")"},
      {"{\"content\":\"a\"}\n\n ", R"("a")"},
      {R"(["only"])", R"("only")"},
      {"{}", "error: error decoding response body: missing field `content` at line 1 column 2"},
      {R"({"content":"a"} x)", "error: error decoding response body: trailing characters at line 1 column 17"},
      {R"({"content":"a","content":"b"})",
       "error: error decoding response body: duplicate field `content` at line 1 column 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    plain.route("GET", "/admin/servers/abc/fs/read", Reply::text(200, c.body));
    EXPECT_EQ(answer(run(read_host_file(context(), manifest_url, "tok", ""))), c.result);
  }
  // An empty path still sends the parameter, with no value.
  EXPECT_EQ(plain.requests().back().target, "/admin/servers/abc/fs/read?path=");
}

// Write and mkdir put the path in a JSON body, while delete puts it in the query. The routes
// accept any method, so the method is checked from the recorded requests instead.
TEST_F(FileHost, WritesCreatesAndDeletesWithTheirOwnRequests) {
  for (const char* path : {"/admin/servers/abc/fs/write", "/admin/servers/abc/fs/mkdir", "/admin/servers/abc/fs"})
    plain.route("*", path, Reply::text(204, ""));
  EXPECT_EQ(answer(run(write_host_file(context(), manifest_url, "", "my dir/a b", "x\ny"))), "null");
  EXPECT_EQ(answer(run(mkdir_host_path(context(), manifest_url, "t", "my dir"))), "null");
  EXPECT_EQ(answer(run(delete_host_path(context(), manifest_url, "t", "my dir/a b"))), "null");
  auto seen = plain.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].target, "/admin/servers/abc/fs/write");
  EXPECT_EQ(seen[0].body, R"({"content":"x\ny","path":"my dir/a b"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // An empty token: "Bearer " on the wire, which the fake's parser reads
  // without its trailing white space.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, R"({"path":"my dir"})");
  EXPECT_EQ(seen[2].method, "DELETE");
  EXPECT_EQ(seen[2].target, "/admin/servers/abc/fs?path=my+dir%2Fa+b");

  // An "error" text in the body counts only with a failed status; the same field in a 200 answer
  // is ignored.
  plain.route("*", "/admin/servers/abc/fs/mkdir", Reply::text(403, R"({"error":"forbidden"})"));
  EXPECT_EQ(answer(run(mkdir_host_path(context(), manifest_url, "t", "p"))), "error: forbidden");
  plain.route("*", "/admin/servers/abc/fs/mkdir", Reply::text(200, R"({"error":"ignored on success"})"));
  EXPECT_EQ(answer(run(mkdir_host_path(context(), manifest_url, "t", "p"))), "null");
}

TEST_F(FileHost, BadManifestUrlsAndTokensSendNothing) {
  plain.route("*", "/admin/servers/abc/fs", Reply::text(200, "{}"));
  // The line break would start a header of its own if the token reached the wire unchecked.
  const std::string secret = "sec\r\nX-Injected: 1";
  auto r = answer(run(list_host_fs(context(), manifest_url, secret, "")));
  EXPECT_NE(r.find("contains CR, LF or NUL"), std::string::npos) << r;
  // The message must name the problem without repeating any of the token.
  EXPECT_EQ(r.find("sec"), std::string::npos) << r;
  // The URL has to end in exactly "/manifest", so a trailing slash is enough to reject it. The
  // next case has the right ending but "/server/" instead of "/servers/", which gives the other
  // message.
  EXPECT_EQ(answer(run(list_host_fs(context(), plain.url("/servers/abc/manifest/"), "t", ""))),
            "error: URL de manifest invalide");
  EXPECT_EQ(answer(run(delete_host_path(context(), plain.url("/server/abc/manifest"), "t", ""))),
            "error: URL de manifest sans /servers/<id>");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(FileHost, UploadsSendOneMultipartFormWithoutPartTypes) {
  // The explicit length of 11 keeps the NUL byte and what follows it; without it the string would
  // stop at the NUL. The CR, LF and NUL show that file bytes pass through the form unchanged.
  auto icon = local_file("My Icon.png", std::string("\x89PNG\r\n\0data", 11));
  plain.route("POST", "/admin/servers/abc/fs/upload", Reply::text(204, ""));
  plain.route("POST", "/admin/servers/abc/icon", Reply::text(200, R"({"url":"https://cdn.example/i.png","n":1})"));
  plain.route("POST", "/admin/servers/abc/files", Reply::text(201, ""));

  EXPECT_EQ(answer(run(upload_host_file(context(), manifest_url, "t", "", icon.string()))), "null");
  EXPECT_EQ(answer(run(upload_host_file(context(), manifest_url, "t", "my dir/x", icon.string()))), "null");
  EXPECT_EQ(answer(run(upload_server_asset(context(), manifest_url, "t", "icon", icon.string()))),
            R"("https://cdn.example/i.png")");
  auto client = tarnavel::app::http_client_default(*endpoints);
  ASSERT_TRUE(client.has_value());
  // In order: manifest URL, token, name, category, side, local path, relpath, required. The empty
  // relpath is left out of the form rather than sent blank.
  ServerFileUpload mod{manifest_url, "t", "Mod", "mods", "both", icon.string(), "", true};
  EXPECT_TRUE(run(upload_server_file(*client, mod)).has_value());
  mod.relpath = "sub/x.jar";
  mod.required = false;
  EXPECT_TRUE(run(upload_server_file(*client, mod)).has_value());

  auto seen = plain.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].target, "/admin/servers/abc/fs/upload?path=");
  EXPECT_EQ(seen[1].target, "/admin/servers/abc/fs/upload?path=my+dir%2Fx");
  for (const auto& s : seen) {
    EXPECT_EQ(s.header("Authorization"), "Bearer t");
    // rfind with position 0 tests for a prefix; the boundary after it may be anything.
    EXPECT_EQ(s.header("Content-Type")->rfind("multipart/form-data; boundary=", 0), 0u);
    auto parts = parts_of(s);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "My Icon.png");
    EXPECT_EQ(parts[0].content, std::string("\x89PNG\r\n\0data", 11));
    // Each part carries its Content-Disposition and nothing else.
    for (const auto& p : parts) EXPECT_EQ(p.headers.size(), 1u);
  }
  // Writes a form as one line that also fixes the order of its parts: a file as name[filename],
  // any other field as name=content.
  auto fields = [](const std::vector<Part>& parts) {
    std::string out;
    for (const auto& p : parts) out += p.name + (p.filename ? "[" + *p.filename + "]" : "=" + p.content) + ";";
    return out;
  };
  EXPECT_EQ(parts_of(seen[0]).size(), 1u);
  EXPECT_EQ(fields(parts_of(seen[3])), "file[My Icon.png];name=Mod;category=mods;side=both;required=true;");
  EXPECT_EQ(fields(parts_of(seen[4])),
            "file[My Icon.png];name=Mod;category=mods;side=both;required=false;relpath=sub/x.jar;");
}

// Many of these calls are wrong in more than one way, so the message shows which check runs first.
// For an asset the order is kind, server id, host base, then the local file.
TEST_F(FileHost, UploadFailuresInStepOrder) {
  auto file = local_file("a.bin", "x");
  const std::string missing = (folders.root / "missing.png").string();
  const std::string folder = folders.root.string();
  plain.route("POST", "/admin/servers/abc/banner", Reply::text(200, R"({"url":5})"));
  plain.route("POST", "/admin/servers/abc/icon", Reply::text(413, "too large"));
  plain.route("POST", "/admin/servers/abc/fs/upload", Reply::text(413, R"({"error":"quota"})"));
  auto asset = [&](std::string url, std::string kind, std::string path) {
    return answer(run(upload_server_asset(context(), std::move(url), "t", std::move(kind), std::move(path))));
  };
  auto put = [&](std::string url, std::string path) {
    return answer(run(upload_host_file(context(), std::move(url), "t", "", std::move(path))));
  };
  // This URL lacks the "/servers/" segment; the next has a server id but does not end in
  // "/manifest".
  const std::string no_id = plain.url("/files/abc/manifest");
  const std::string no_base = plain.url("/servers/abc/info.json");
  EXPECT_EQ(asset(manifest_url, "Icon", missing), "error: invalid asset kind: Icon");
  // The kind is matched exactly, with no trimming, so the leading space survives into the message
  // as a double space.
  EXPECT_EQ(asset(manifest_url, " icon", missing), "error: invalid asset kind:  icon");
  EXPECT_EQ(asset(no_id, "icon", missing), "error: cannot derive server id from manifest url");
  EXPECT_EQ(asset(no_base, "icon", missing), "error: cannot derive host base from manifest url");
  EXPECT_EQ(put(no_id, missing), "error: URL de manifest sans /servers/<id>");
  EXPECT_EQ(put(no_base, missing), "error: URL de manifest invalide");
  EXPECT_EQ(asset(manifest_url, "icon", missing), "error: No such file or directory");
  EXPECT_EQ(put(manifest_url, folder), "error: Is a directory");
  auto client = tarnavel::app::http_client_default(*endpoints);
  ASSERT_TRUE(client.has_value());
  auto deploy = run(upload_server_file(*client, {no_id, "t", "n", "mods", "both", file.string(), "", false}));
  ASSERT_FALSE(deploy.has_value());
  EXPECT_EQ(deploy.error().message(), "cannot derive server id from manifest url");
  // Every failure so far was found locally, before any request went out.
  EXPECT_TRUE(plain.requests().empty());

  // A "url" that is not a string counts as missing. In the next two, a body that is not JSON
  // leaves the status line as the message, while a JSON "error" text replaces it.
  EXPECT_EQ(asset(manifest_url, "banner", file.string()), "error: asset upload response missing url");
  EXPECT_EQ(asset(manifest_url, "icon", file.string()), "error: 413 Payload Too Large");
  EXPECT_EQ(put(manifest_url, file.string()), "error: quota");
}

TEST_F(FileHost, LargeUploadsArriveByteExact) {
  std::string content(64 << 20, '\0');
  // A repeatable pattern in which neighbouring bytes differ: the first three are 0, 187 and 119. A
  // lost, repeated or swapped piece would change the digest.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto file = local_file("big.bin", content);
  plain.route("POST", "/admin/servers/abc/fs/upload", Reply::text(200, ""));
  EXPECT_EQ(answer(run(upload_host_file(context(), manifest_url, "t", "big", file.string()))), "null");
  auto seen = plain.requests();
  ASSERT_EQ(seen.size(), 1u);
  auto parts = parts_of(seen[0]);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].size, content.size());
  EXPECT_EQ(parts[0].sha256, platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha256, content));
}

// The file manager's commands on the fake host's tree, as the screen uses them.
TEST_F(FileHost, FileManagerRoundTripOnTheHostTree) {
  FakeFileHost host;
  host.serve_admin("abc", "tok");
  host.put_file("abc", "config/a.toml", "x=1");
  host.set_folder_delay("abc", "config", std::chrono::milliseconds(50));
  const std::string url = host.manifest_url("abc");
  auto c = context();
  // Only the direct children are listed: the one stored file appears through its folder "config",
  // not as an entry of its own.
  EXPECT_EQ(answer(run(list_host_fs(c, url, "tok", ""))),
            R"([{"name":"config","dir":true,"size":0,"mtime":"2026-01-01T00:00:00Z"}])");
  EXPECT_EQ(answer(run(read_host_file(c, url, "tok", "config/a.toml"))), R"("x=1")");
  EXPECT_EQ(answer(run(write_host_file(c, url, "tok", "config/a.toml", "x=2"))), "null");
  EXPECT_EQ(host.file_content("abc", "config/a.toml"), "x=2");
  EXPECT_EQ(answer(run(mkdir_host_path(c, url, "tok", "mods/extra"))), "null");
  EXPECT_TRUE(host.has_folder("abc", "mods/extra"));
  auto jar = local_file("m.jar", "jar bytes");
  // The remote path names the folder, and the file name comes from the local path, hence
  // mods/extra/m.jar below.
  EXPECT_EQ(answer(run(upload_host_file(c, url, "tok", "mods/extra", jar.string()))), "null");
  EXPECT_EQ(host.file_content("abc", "mods/extra/m.jar"), "jar bytes");
  EXPECT_EQ(answer(run(upload_server_asset(c, url, "tok", "icon", jar.string()))),
            "\"" + host.base() + "/assets/abc/icon.png\"");
  // The host file and the icon; write_host_file does not count as an upload.
  EXPECT_EQ(host.uploads().size(), 2u);
  // Deleting a folder takes its whole subtree with it, as the next two checks show.
  EXPECT_EQ(answer(run(delete_host_path(c, url, "tok", "mods"))), "null");
  EXPECT_FALSE(host.has_folder("abc", "mods/extra"));
  EXPECT_EQ(answer(run(read_host_file(c, url, "tok", "mods/extra/m.jar"))), "error: not found: mods/extra/m.jar");
  EXPECT_EQ(answer(run(list_host_fs(c, url, "other", ""))), "error: unauthorized");
}

// A sink in a child process reads the upload, hashes it and answers the
// digest and size as the asset's address; this process's peak memory stays
// far below the file's size, as the file goes out streamed from disk.
std::uint64_t peak_rss_kib() {
  // VmHWM is the kernel's record of this process's highest resident size, in kB. It never falls
  // when memory is freed. substr(6) skips the label, and stoull ignores the padding before the
  // number and the unit after it.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// Reads one request and hashes the file part of its form (between the
// part's head and the closing boundary); answers "<sha256>:<file bytes>".
void run_sink(int listener) {
  int c = ::accept(listener, nullptr, nullptr);
  std::string head;
  char buf[65536];
  // Leaves with _exit on end of input or error, so the forked child never runs the parent's exit
  // handlers; the parent sees status 1.
  auto more = [&](std::string& into) {
    ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) ::_exit(1);
    into.append(buf, static_cast<std::size_t>(n));
  };
  while (head.find("\r\n\r\n") == std::string::npos) more(head);
  std::size_t split = head.find("\r\n\r\n") + 4;
  std::uint64_t length = std::stoull(head.substr(head.find("Content-Length: ") + 16));
  // Reads do not stop at the blank line, so the start of the body may already have arrived with
  // the headers.
  std::string body = head.substr(split);
  while (body.find("\r\n\r\n") == std::string::npos) more(body);
  const std::uint64_t start = body.find("\r\n\r\n") + 4;
  // The first body line is the boundary with its two leading dashes. If it is 40 bytes long, the
  // form ends with 2 + 40 + 4 = 46 bytes that are not file content. This holds only while the file
  // is the form's sole part.
  const std::uint64_t end = length - (body.find("\r\n") + 6);  // "\r\n", the boundary, "--\r\n"
  platform::crypto::Digest digest(platform::crypto::DigestAlgorithm::Sha256);
  std::uint64_t pos = 0;
  // Hashes just the overlap of this piece with [start, end), where `pos` is the piece's offset in
  // the body. With start 100, a first piece of 150 bytes contributes its last 50.
  auto feed = [&](std::string_view bytes) {
    std::uint64_t from = std::max(pos, start), to = std::min(pos + bytes.size(), end);
    if (from < to) digest.update(bytes.substr(from - pos, to - from));
    pos += bytes.size();
  };
  // What was read while looking for the part's head counts first, so that `pos` is right for the
  // loop.
  feed(body);
  while (pos < length) {
    ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) ::_exit(1);
    feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  std::string answer = R"({"url":")" + digest.finish_hex() + ":" + std::to_string(end - start) + "\"}";
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
                      "\r\nConnection: close\r\n\r\n" + answer;
  if (::write(c, reply.data(), reply.size()) < 0) ::_exit(1);
  ::close(c);
  ::_exit(0);
}

TEST(LargeUpload, StreamsTwoHundredMegabytesFromDisk) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays zero, so the kernel picks a free one; getsockname below reads it back for the
  // URL.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening begins before the fork, so the parent may connect at once and the connection waits
  // until the child accepts it.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Forked before this process starts any thread.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The sink ends the child itself, so the forked copy does not carry on with the rest of the
  // test.
  if (child == 0) run_sink(listener);
  ::close(listener);

  app::testing::TempFolders folders;
  const auto file = folders.root / "world.zip";
  platform::crypto::Digest local(platform::crypto::DigestAlgorithm::Sha256);
  std::uint64_t size = 200ull << 20;
  {
    // The enclosing block closes the stream, so the whole file is written before the upload opens
    // it.
    std::ofstream out(file, std::ios::binary);
    for (std::uint64_t off = 0; off < size; off += 1 << 20) {
      // Each 1 MiB chunk is filled with its own index and marked at a shifting position: chunk 1
      // has its 'x' at 1048576 % 997 = 729. Chunks in the wrong order would change the digest.
      // Writing them singly also keeps this process's own peak low.
      std::string chunk(1 << 20, static_cast<char>(off >> 20));
      chunk[off % 997] = 'x';
      local.update(chunk);
      out << chunk;
    }
  }
  auto endpoints = std::make_shared<tarnavel::app::Endpoints>();
  HostContext context{endpoints, [](std::string) -> Task<Result<void>> { co_return Result<void>{}; }};
  const std::string manifest = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/servers/abc/manifest";
  // Taken after the file is made, so the growth measured is that of the upload.
  const std::uint64_t before = peak_rss_kib();
  auto answer = platform::runtime::block_on(upload_server_asset(context, manifest, "t", "icon", file.string()));
  const std::uint64_t after = peak_rss_kib();
  // The child is reaped before the first assertion that could leave the test.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(answer.has_value()) << platform::error_string(answer.error());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(*answer, "\"" + local.finish_hex() + ":" + std::to_string(size) + "\"");
  // Both figures are in KiB, so the allowance is 64 MiB; holding the 200 MiB file in memory would
  // go well past it.
  EXPECT_LT(after, before + 64 * 1024) << "peak memory grew from " << before << " to " << after << " KiB";
}

TEST(UploadFileName, TakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Both kinds of slash separate components. An empty path, a final ".." or a trailing slash
  // leaves no usable name and gives the fallback, and a byte that is not valid UTF-8 becomes
  // U+FFFD.
  const Case cases[] = {
      {"/a/b/My Icon.png", "My Icon.png"},
      {"C:\\pics\\banner.jpg", "banner.jpg"},
      {"x.jar", "x.jar"},
      {"", "file.bin"},
      {"/a/..", "file.bin"},
      {"/a/b/", "file.bin"},
      {"/a/\xFFz", "\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_file_name(c.path, "file.bin"), c.name) << c.path;
}

}  // namespace
}  // namespace tarnavel::host
