/*
 * Publishes file lists for the fake host by turning them into routes on the underlying server. The
 * path helpers are shared by the manifest, the routes and the request counts, so a file's position
 * in the list fixes its id, its address and its route. Publishing builds the manifest and then
 * goes through the same setters tests use for scripted answers, so a later setter call can
 * override one piece. Counts are taken from the requests the server recorded.
 */
#include "fakes/file_host_fake.hpp"

#include <memory>
#include <utility>

#include "platform/crypto/digest.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace fakes {

namespace json = platform::json;

FakeFileHost::FakeFileHost(ServerOptions options) : server_(std::move(options)), admin_(make_admin()) {}

std::string FakeFileHost::manifest_path(const std::string& server_id) { return "/servers/" + server_id + "/manifest"; }

std::string FakeFileHost::file_path(const std::string& server_id, std::size_t index) {
  return "/servers/" + server_id + "/files/" + std::to_string(index);
}

std::string FakeFileHost::manifest_url(const std::string& server_id) const {
  return server_.url(manifest_path(server_id));
}

std::string FakeFileHost::file_url(const std::string& server_id, std::size_t index) const {
  return server_.url(file_path(server_id, index));
}

// Only builds the text and registers nothing. Entry i gets id "f" plus i and, unless overridden,
// the address where publish() serves index i, so the order of the list matters.
std::string FakeFileHost::manifest_json(const std::string& server_id, const std::vector<HostedFile>& files) const {
  json::Array entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const HostedFile& f = files[i];
    json::Object e;
    e.push_back("id", json::Value("f" + std::to_string(i)));
    e.push_back("name", json::Value(f.filename));
    e.push_back("filename", json::Value(f.filename));
    e.push_back("url", json::Value(f.url ? *f.url : file_url(server_id, i)));
    // An override changes only the manifest; publish() still serves the real content. A wrong hash
    // here therefore makes a download that fails its check.
    e.push_back("sha1",
                json::Value(f.sha1 ? *f.sha1
                                   : platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, f.content)));
    e.push_back("size", json::Value(static_cast<std::int64_t>(f.content.size())));
    e.push_back("side", json::Value(f.side));
    e.push_back("category", json::Value(f.category));
    e.push_back("required", json::Value(f.required));
    entries.push_back(json::Value(std::move(e)));
  }
  json::Object loader;
  loader.push_back("type", json::Value("fabric"));
  loader.push_back("version", json::Value("0.15.11"));
  json::Object minecraft;
  minecraft.push_back("version", json::Value("1.20.1"));
  minecraft.push_back("loader", json::Value(std::move(loader)));
  json::Object m;
  m.push_back("id", json::Value(server_id));
  m.push_back("name", json::Value("N"));
  m.push_back("address", json::Value("127.0.0.1"));
  m.push_back("port", json::Value(std::int64_t{25565}));
  m.push_back("minecraft", json::Value(std::move(minecraft)));
  m.push_back("files", json::Value(std::move(entries)));
  return json::write(json::Value(std::move(m)));
}

// To script a failure for one file, call set_file_reply() afterwards, because this sets a 200
// answer for each file in the list.
void FakeFileHost::publish(const std::string& server_id, const std::vector<HostedFile>& files) {
  set_manifest(server_id, manifest_json(server_id, files));
  for (std::size_t i = 0; i < files.size(); ++i) set_file_reply(server_id, i, file_reply(files[i].content));
}

void FakeFileHost::set_manifest(const std::string& server_id, std::string document) {
  Reply r = Reply::text(200, std::move(document));
  // Assigned rather than appended, so it replaces any headers Reply::text() set.
  r.headers = {{"Content-Type", "application/json"}};
  set_manifest_reply(server_id, std::move(r));
}

void FakeFileHost::set_manifest_reply(const std::string& server_id, Reply reply) {
  server_.route("GET", manifest_path(server_id), std::move(reply));
}

void FakeFileHost::set_file_reply(const std::string& server_id, std::size_t index, Reply reply) {
  server_.route("GET", file_path(server_id, index), std::move(reply));
}

std::size_t FakeFileHost::manifest_requests(const std::string& server_id) const {
  return server_.count("GET", manifest_path(server_id));
}

std::size_t FakeFileHost::file_requests(const std::string& server_id) const {
  const std::string prefix = "/servers/" + server_id + "/files/";
  std::size_t n = 0;
  for (const Seen& s : server_.requests())
    if (s.path.rfind(prefix, 0) == 0) ++n;
  return n;
}

Reply FakeFileHost::file_reply(std::string bytes) {
  Reply r;
  // The bytes sit behind a shared pointer, so copies of the reply share one buffer instead of
  // duplicating a large file.
  r.shared_body = std::make_shared<const std::string>(std::move(bytes));
  r.headers = {{"Content-Type", "application/octet-stream"}};
  return r;
}

}  // namespace fakes
