// Loopback fakes of the two modpack catalogues on FakeServer, plain or TLS.
// Answers are scripted; every request is in server().requests().
//
// FakeCurseForge also keeps a table of files (JSON objects with "id" and
// "modId") and project classes, and answers the lookups from it: POST
// /mods/files, POST /mods, GET /mods/{m}/files/{f} and its "/download-url".
// Scripted replies replace any of those answers.
#pragma once

#include "fakes/fake_server.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

class FakeModrinth {
 public:
  explicit FakeModrinth(ServerOptions options = {});

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }

  void set_search(Reply reply);
  void set_versions(const std::string& project_id, Reply reply);

 private:
  FakeServer server_;
};

class FakeCurseForge {
 public:
  explicit FakeCurseForge(ServerOptions options = {});

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }

  void set_search(Reply reply);
  // GET /mods/{project}/files (the version list and the server-pack listing).
  void set_files(const std::string& project_id, Reply reply);

  // A file record as the API gives it (it must hold "id" and "modId" as
  // numbers); `download_url` answers its download-url request (none: 404).
  void add_file(const std::string& file_json, std::optional<std::string> download_url = std::nullopt);
  void set_class(std::uint64_t mod_id, std::uint64_t class_id);
  // Fixed answers of the two lookups instead of the table's.
  void set_file_lookup(Reply reply);
  void set_mod_lookup(Reply reply);
  void set_download_url(std::uint64_t mod_id, std::uint64_t file_id, Reply reply);

  // {"data": VALUE_JSON}
  static Reply data(int status, const std::string& value_json);

 private:
  struct Table;
  FakeServer server_;
  std::shared_ptr<Table> table_;
};

}  // namespace fakes
