/*
 * Stands in for the Modrinth and CurseForge web interfaces by registering canned replies on a fake
 * HTTP server. Most setters simply route a fixed reply to one path. The CurseForge bulk lookups
 * are computed instead: their handlers read the ids in the request body and answer from a table
 * that the test fills, which both sides lock because requests can arrive while a test is still
 * adding records.
 */
#include "fakes/catalogue_fakes.hpp"

#include "platform/json/json.hpp"

namespace fakes {
namespace {

namespace json = platform::json;

// Shared by add_file and set_download_url, so a reply set by the latter lands on the same route as
// the former's.
std::string file_path(std::uint64_t mod_id, std::uint64_t file_id) {
  return "/mods/" + std::to_string(mod_id) + "/files/" + std::to_string(file_id);
}

// The ids listed under `key` in a JSON request body.
std::vector<std::uint64_t> body_ids(const std::string& body, std::string_view key) {
  std::vector<std::uint64_t> ids;
  auto v = json::parse(body);
  const json::Value* list = v ? v->find(key) : nullptr;
  if (const json::Array* a = list ? list->if_array() : nullptr)
    for (const auto& e : *a)
      if (auto id = e.as_u64()) ids.push_back(*id);
  return ids;
}

}  // namespace

FakeModrinth::FakeModrinth(ServerOptions options) : server_(std::move(options)) {
  // Gives searches a valid empty answer until a test sets its own.
  set_search(Reply::text(200, R"({"hits":[]})"));
}

void FakeModrinth::set_search(Reply reply) { server_.route("GET", "/search", std::move(reply)); }

void FakeModrinth::set_versions(const std::string& project_id, Reply reply) {
  server_.route("GET", "/project/" + project_id + "/version", std::move(reply));
}

struct FakeCurseForge::Table {
  std::mutex mutex;
  std::map<std::uint64_t, std::string> files;  // id -> record JSON
  std::map<std::uint64_t, std::uint64_t> classes;
};

FakeCurseForge::FakeCurseForge(ServerOptions options) : server_(std::move(options)), table_(std::make_shared<Table>()) {
  set_search(data(200, "[]"));
  // The handlers capture this copy of the shared pointer and not the object itself, so the table
  // lives as long as either handler does.
  auto table = table_;
  // Answers in the order of the request and leaves out unknown ids. With records 7 and 8 stored, a
  // request for 7, 9, 8 returns those of 7 and 8.
  server_.route("POST", "/mods/files", Handler([table](const Seen& seen) {
                  std::lock_guard lock(table->mutex);
                  std::string list;
                  for (auto id : body_ids(seen.body, "fileIds"))
                    if (auto it = table->files.find(id); it != table->files.end())
                      list += (list.empty() ? "" : ",") + it->second;
                  return data(200, "[" + list + "]");
                }));
  // Builds a minimal record from the two numbers. A mod 5 with class 6 becomes
  // {"id":5,"classId":6}, and mods without a class are left out.
  server_.route("POST", "/mods", Handler([table](const Seen& seen) {
                  std::lock_guard lock(table->mutex);
                  std::string list;
                  for (auto id : body_ids(seen.body, "modIds"))
                    if (auto it = table->classes.find(id); it != table->classes.end())
                      list += (list.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) +
                              R"(,"classId":)" + std::to_string(it->second) + "}";
                  return data(200, "[" + list + "]");
                }));
}

void FakeCurseForge::set_search(Reply reply) { server_.route("GET", "/mods/search", std::move(reply)); }

void FakeCurseForge::set_files(const std::string& project_id, Reply reply) {
  server_.route("GET", "/mods/" + project_id + "/files", std::move(reply));
}

void FakeCurseForge::add_file(const std::string& file_json, std::optional<std::string> download_url) {
  auto v = json::parse(file_json);
  const json::Value* id = v ? v->find("id") : nullptr;
  const json::Value* mod = v ? v->find("modId") : nullptr;
  // Both numbers are needed for the route, so a bad fixture throws here before anything has been
  // stored or routed.
  if (!id || !mod || !id->as_u64() || !mod->as_u64()) throw std::invalid_argument("file needs id and modId");
  {
    // The lock covers only the table and is released before the calls into the server below.
    // Adding the same id again replaces its record.
    std::lock_guard lock(table_->mutex);
    table_->files[*id->as_u64()] = file_json;
  }
  const std::string path = file_path(*mod->as_u64(), *id->as_u64());
  server_.route("GET", path, data(200, file_json));
  // Writing the address as a JSON value adds the quotes and escapes. Without an address no
  // download route is registered.
  if (download_url) server_.route("GET", path + "/download-url", data(200, json::write(json::Value(*download_url))));
}

void FakeCurseForge::set_class(std::uint64_t mod_id, std::uint64_t class_id) {
  std::lock_guard lock(table_->mutex);
  table_->classes[mod_id] = class_id;
}

// Takes the same method and path as the handler from the constructor, so a fixed reply, such as an
// error, stands in for the table's answer.
void FakeCurseForge::set_file_lookup(Reply reply) { server_.route("POST", "/mods/files", std::move(reply)); }
void FakeCurseForge::set_mod_lookup(Reply reply) { server_.route("POST", "/mods", std::move(reply)); }

void FakeCurseForge::set_download_url(std::uint64_t mod_id, std::uint64_t file_id, Reply reply) {
  server_.route("GET", file_path(mod_id, file_id) + "/download-url", std::move(reply));
}

// The value is pasted in unchanged and must already be valid JSON: [] becomes {"data":[]}.
Reply FakeCurseForge::data(int status, const std::string& value_json) {
  return Reply::text(status, R"({"data":)" + value_json + "}");
}

}  // namespace fakes
