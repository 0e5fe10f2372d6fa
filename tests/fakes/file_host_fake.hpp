// A loopback fake of a game server's file host as a client meets it: each
// server's manifest at /servers/<id>/manifest and the files the manifest
// lists at /servers/<id>/files/<n>, plain or TLS. Every answer can be
// replaced (404, 500, a redirect, a body that drips or is cut short), and the
// underlying FakeServer records every request, so tests assert on traffic.
#pragma once

#include "fakes/fake_server.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// One file of a published manifest and the bytes the host serves for it.
struct HostedFile {
  std::string filename = {};
  std::string content = {};
  std::string category = "mods";
  std::string side = "both";
  // Written into the manifest instead of the content's lower-case SHA-1.
  std::optional<std::string> sha1 = {};
  // Written into the manifest instead of the URL the host serves it at.
  std::optional<std::string> url = {};
  bool required = true;
};

class FakeFileHost {
 public:
  explicit FakeFileHost(ServerOptions options = {});

  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }
  std::string base() const { return server_.base(); }

  static std::string manifest_path(const std::string& server_id);
  // Where publish() serves the file at `index` of the server's list.
  static std::string file_path(const std::string& server_id, std::size_t index);
  std::string manifest_url(const std::string& server_id) const;
  std::string file_url(const std::string& server_id, std::size_t index) const;

  // Serves `files` and a manifest listing them in order (entry ids "f0",
  // "f1", ...; name "N", address "127.0.0.1", port 25565, game 1.20.1 with
  // fabric). Replaces what was published for that server before.
  void publish(const std::string& server_id, const std::vector<HostedFile>& files);
  // The manifest document publish() serves for `files` on this host.
  std::string manifest_json(const std::string& server_id, const std::vector<HostedFile>& files) const;

  // Serves this text as the server's manifest, unchanged.
  void set_manifest(const std::string& server_id, std::string document);
  // Scripted answers in place of the manifest or of one published file.
  void set_manifest_reply(const std::string& server_id, Reply reply);
  void set_file_reply(const std::string& server_id, std::size_t index, Reply reply);

  std::size_t manifest_requests(const std::string& server_id) const;
  // Requests for any file path of the server.
  std::size_t file_requests(const std::string& server_id) const;
  std::size_t total_requests() const { return server_.requests().size(); }

  // A 200 answer carrying `bytes` as application/octet-stream.
  static Reply file_reply(std::string bytes);

  // ---- the administration API over an in-memory tree (file_host_admin.cpp)

  // Answers /admin/servers/<id>/... for the server: listing, read, write,
  // mkdir and delete on the tree, uploads into it, icon and banner (answered
  // with an address on this host) and deploy files (recorded only). Missing
  // paths are 404 with a JSON `error`; with a token set, any other bearer is
  // 401.
  void serve_admin(const std::string& server_id, std::optional<std::string> token = {});
  // Paths are relative to the server's root, parts joined by '/'.
  void put_file(const std::string& server_id, const std::string& path, std::string content,
                std::string mtime = "2026-01-01T00:00:00Z");
  void put_folder(const std::string& server_id, const std::string& path);
  // Answers about this folder (listing it, reading in it) wait this long.
  // Deploy uploads whose "name" field is `name` get this answer (still
  // recorded): host_error() for the host's own {"error":...}, or a bare status.
  void refuse_deploy_file(const std::string& server_id, const std::string& name, Reply reply);
  static Reply host_error(int status, std::string text);
  void set_folder_delay(const std::string& server_id, const std::string& folder, std::chrono::milliseconds delay);
  std::optional<std::string> file_content(const std::string& server_id, const std::string& path) const;
  bool has_folder(const std::string& server_id, const std::string& path) const;

  // One part of a multipart/form-data request, in order. Parts above 64 KiB
  // keep only their size and SHA-256.
  struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    Fields headers;
    std::size_t size = 0;
    std::string content;  // empty when hashed
    std::string sha256;   // lower-case hex, large parts only
  };
  struct Upload {
    std::string target;  // path and query
    std::vector<FormPart> parts;
  };
  // Every multipart request the administration API received, in order.
  std::vector<Upload> uploads() const;
  // The parts of a recorded request's body, split at its Content-Type's boundary.
  static std::vector<FormPart> form_parts(const Seen& seen);

 private:
  struct Admin;
  static std::shared_ptr<Admin> make_admin();
  FakeServer server_;
  std::shared_ptr<Admin> admin_;
};

}  // namespace fakes
