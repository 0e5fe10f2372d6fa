// The file host's administration API on an in-memory tree per server, for
// the file manager screen and the upload commands' tests.
#include "fakes/file_host_fake.hpp"

#include <map>
#include <mutex>

#include "platform/crypto/digest.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/url/form.hpp"

namespace fakes {

namespace json = platform::json;

namespace {

// A folder has dir set and an empty content, so listings give it size 0. mtime is opaque text that
// is handed on unparsed.
struct Node {
  bool dir = false;
  std::string content;
  std::string mtime;
};

// Parent folder of "a/b/c" is "a/b"; of "c" the root "".
std::string parent_of(const std::string& path) {
  auto cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The root is the empty string and needs its own case: "x.txt" uploaded to the root would
// otherwise be stored as "/x.txt", a different key that a read of "x.txt" does not find.
std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The first match wins. A missing parameter and an empty one both give "", which the tree methods
// take as the root folder.
std::string query_value(const Seen& seen, const std::string& key) {
  auto q = seen.target.find('?');
  if (q == std::string::npos) return {};
  for (auto& [k, v] : platform::url::form_parse(seen.target.substr(q + 1)))
    if (k == key) return v;
  return {};
}

Reply json_reply(int status, json::Object body) {
  return Reply::text(status, json::write(json::Value(std::move(body))));
}
Reply error_reply(int status, std::string text) {
  return json_reply(status, {{"error", json::Value(std::move(text))}});
}
Reply no_content() { return Reply::text(204, ""); }

// A body that does not parse, a missing member and a member that is not a string all give an empty
// string, so handlers cannot tell them apart.
std::string body_member(const Seen& seen, const char* key) {
  auto doc = json::parse(seen.body);
  if (!doc) return {};
  const json::Value* v = doc->find(key);
  return v && v->is_string() ? *v->if_string() : std::string();
}

}  // namespace

// State shared by the route handlers and the test-side calls, all under mu. list, read, remove and
// record lock it themselves; tree, make_folders, delay and put expect the caller to hold it. The
// mutex is not recursive, so a handler must not call the first group while it holds the lock.
struct FakeFileHost::Admin {
  struct Tree {
    // Flat map from full path to node. The hierarchy exists only in the keys: a folder's children
    // are the nodes whose parent_of is that folder.
    std::map<std::string, Node> nodes;  // "" is the root folder
    std::map<std::string, std::chrono::milliseconds> delays;
  };
  mutable std::mutex mu;
  std::map<std::string, Tree> trees;
  std::vector<Upload> uploads;
  // Read by the deploy route only.
  std::map<std::pair<std::string, std::string>, Reply> refused;  // (server, name) -> answer

  // Creates the tree on first use, so an unknown server lists as an empty root instead of a 404.
  // try_emplace leaves an existing root alone.
  Tree& tree(const std::string& id) {
    Tree& t = trees[id];
    t.nodes.try_emplace("", Node{true, {}, {}});
    return t;
  }
  // For "a/b/c" this adds "a/b/c", "a/b" and "a", then stops at the root, which tree() supplies.
  // Nodes already there keep their kind, content and mtime.
  void make_folders(Tree& t, const std::string& path) {
    for (std::string p = path; !p.empty(); p = parent_of(p))
      t.nodes.try_emplace(p, Node{true, {}, "2026-01-01T00:00:00Z"});
  }
  std::chrono::milliseconds delay(Tree& t, const std::string& folder) {
    auto it = t.delays.find(folder);
    return it == t.delays.end() ? std::chrono::milliseconds(0) : it->second;
  }

  Reply list(const std::string& id, const std::string& path) {
    std::lock_guard lock(mu);
    Tree& t = tree(id);
    auto it = t.nodes.find(path);
    if (it == t.nodes.end() || !it->second.dir) return error_reply(404, "not found: " + path);
    json::Array entries;
    for (const auto& [p, node] : t.nodes) {
      // parent_of("") is "" too, so without the first test the root would list itself as its own
      // child. For path "a", "a/b" is kept and "a/b/c", whose parent is "a/b", is skipped.
      if (p.empty() || parent_of(p) != path) continue;
      // For a top-level name rfind gives npos, and npos + 1 wraps to 0, so the whole name is
      // taken.
      entries.push_back(json::Value(json::Object{{"name", json::Value(p.substr(p.rfind('/') + 1))},
                                                 {"dir", json::Value(node.dir)},
                                                 {"size", json::Value(node.content.size())},
                                                 {"mtime", json::Value(node.mtime)}}));
    }
    Reply r = json_reply(200, {{"entries", json::Value(std::move(entries))}});
    // The wait travels in the reply. Sleeping here would hold mu and stall every other call on the
    // tree.
    r.delay = delay(t, path);
    return r;
  }

  Reply read(const std::string& id, const std::string& path) {
    std::lock_guard lock(mu);
    Tree& t = tree(id);
    auto it = t.nodes.find(path);
    // Reading a folder is answered like a missing path.
    if (it == t.nodes.end() || it->second.dir) return error_reply(404, "not found: " + path);
    Reply r = json_reply(200, {{"content", json::Value(it->second.content)}});
    // Delays are kept per folder, so reading "mods/a.jar" waits as long as listing "mods".
    r.delay = delay(t, parent_of(path));
    return r;
  }

  // Replaces any node at the path. The parent folders are made first because list() answers 404
  // for a folder without a node of its own.
  void put(const std::string& id, const std::string& path, Node node) {
    Tree& t = tree(id);
    make_folders(t, parent_of(path));
    t.nodes[path] = std::move(node);
  }

  Reply remove(const std::string& id, const std::string& path) {
    std::lock_guard lock(mu);
    Tree& t = tree(id);
    // The root cannot be deleted.
    if (path.empty() || !t.nodes.contains(path)) return error_reply(404, "not found: " + path);
    // The slash in the prefix matters: removing "mods" takes "mods/a.jar" along but leaves "mods2"
    // in place.
    std::erase_if(t.nodes, [&](const auto& kv) { return kv.first == path || kv.first.starts_with(path + "/"); });
    return no_content();
  }

  // A body that is not multipart is still recorded, with no parts. The parts are returned so that
  // a route need not parse the body twice.
  std::vector<FormPart> record(const Seen& seen) {
    auto parts = form_parts(seen);
    std::lock_guard lock(mu);
    uploads.push_back({seen.target, parts});
    return parts;
  }
};

// Defined here because Admin is complete only in this file, while the constructor that calls it is
// in another.
std::shared_ptr<FakeFileHost::Admin> FakeFileHost::make_admin() { return std::make_shared<Admin>(); }

// Steps from delimiter to delimiter, taking each part's headers up to the blank line and its
// content up to the next delimiter. Malformed input ends the walk, and the parts found so far are
// returned.
std::vector<FakeFileHost::FormPart> FakeFileHost::form_parts(const Seen& seen) {
  std::vector<FormPart> out;
  std::string type = seen.header("Content-Type").value_or("");
  auto at_marker = type.find("boundary=");
  if (at_marker == std::string::npos) return out;
  // The rest of the header is the boundary, so it has to come last and unquoted: "boundary=XY"
  // gives the delimiter "--XY".
  const std::string boundary = "--" + type.substr(at_marker + 9);
  const std::string& body = seen.body;
  std::size_t at = body.find(boundary);
  // A delimiter that opens a part is followed by a line break. The closing one is followed by
  // "--", which ends the loop.
  while (at != std::string::npos && body.compare(at + boundary.size(), 2, "\r\n") == 0) {
    std::size_t head = at + boundary.size() + 2;
    std::size_t blank = body.find("\r\n\r\n", head);
    if (blank == std::string::npos) break;
    // The line break before a delimiter belongs to the delimiter, so it is part of the search and
    // stays out of the content. Starting right after the blank line lets an empty part match at
    // once.
    std::size_t next = body.find("\r\n" + boundary, blank + 4);
    if (next == std::string::npos) break;
    FormPart part;
    for (std::size_t line = head; line < blank;) {
      std::size_t end = std::min(body.find("\r\n", line), blank);
      std::string text = body.substr(line, end - line);
      auto colon = text.find(':');
      if (colon != std::string::npos) {
        std::string value = text.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        part.headers.emplace_back(text.substr(0, colon), value);
      }
      line = end + 2;
    }
    for (const auto& [k, v] : part.headers) {
      if (k != "Content-Disposition") continue;
      auto param = [&](const std::string& key) -> std::optional<std::string> {
        // The leading "; " keeps a search for name from matching inside filename.
        auto p = v.find("; " + key + "=\"");
        if (p == std::string::npos) return std::nullopt;
        // Skips "; ", the key, the equals sign and the opening quote: 8 characters for name.
        p += key.size() + 4;
        return v.substr(p, v.find('"', p) - p);
      };
      part.name = param("name").value_or("");
      // Stays nullopt for a plain field, which is how the upload route tells a field from a file.
      part.filename = param("filename");
    }
    std::string_view content(body.data() + blank + 4, next - blank - 4);
    part.size = content.size();
    // Exactly 65536 bytes are still kept whole; 65537 are hashed.
    if (content.size() > 64 * 1024)
      part.sha256 = platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha256, content);
    else
      part.content = std::string(content);
    out.push_back(std::move(part));
    // Moves past the line break to the delimiter itself, where the loop condition expects to
    // stand.
    at = next + 2;
  }
  return out;
}

void FakeFileHost::serve_admin(const std::string& id, std::optional<std::string> token) {
  // Handlers copy this pointer instead of using the host object. admin_ is declared after server_
  // and so destroyed before it, and the copies keep the state alive for handlers that remain.
  auto admin = admin_;
  const std::string base = "/admin/servers/" + id;
  const std::string host = server_.base();
  // Every route checks the bearer first when a token is set.
  auto guarded = [token](std::function<Reply(const Seen&)> answer) {
    return Handler([token, answer](const Seen& seen) {
      // A missing header compares unequal to the expected string, so it is refused as well.
      if (token && seen.header("Authorization") != "Bearer " + *token) return error_reply(401, "unauthorized");
      return answer(seen);
    });
  };
  // One route takes all methods: DELETE removes, anything else lists.
  server_.route("*", base + "/fs", guarded([admin, id](const Seen& s) {
                  const std::string path = query_value(s, "path");
                  if (s.method == "DELETE") return admin->remove(id, path);
                  return admin->list(id, path);
                }));
  server_.route("GET", base + "/fs/read",
                guarded([admin, id](const Seen& s) { return admin->read(id, query_value(s, "path")); }));
  server_.route(
      "PUT", base + "/fs/write", guarded([admin, id](const Seen& s) {
        // put() does not lock, so the handler does.
        std::lock_guard lock(admin->mu);
        admin->put(id, body_member(s, "path"), Node{false, body_member(s, "content"), "2026-01-02T00:00:00Z"});
        return no_content();
      }));
  server_.route("POST", base + "/fs/mkdir", guarded([admin, id](const Seen& s) {
                  std::lock_guard lock(admin->mu);
                  // Repeating a mkdir changes nothing and still answers 204.
                  admin->make_folders(admin->tree(id), body_member(s, "path"));
                  return no_content();
                }));
  server_.route("POST", base + "/fs/upload", guarded([admin, id](const Seen& s) {
                  // Recorded before the check, so refused uploads show up in uploads() too.
                  // record() takes the lock itself and must run before the handler locks.
                  auto parts = admin->record(s);
                  if (parts.empty() || !parts[0].filename) return error_reply(400, "no file part");
                  std::lock_guard lock(admin->mu);
                  admin->put(id, join(query_value(s, "path"), *parts[0].filename),
                             Node{false, parts[0].content, "2026-01-02T00:00:00Z"});
                  return no_content();
                }));
  for (const char* kind : {"icon", "banner"}) {
    // Images are recorded but never enter the tree. For server "s1" the icon's answer ends in
    // "/assets/s1/icon.png".
    server_.route("POST", base + "/" + kind, guarded([admin, host, id, kind = std::string(kind)](const Seen& s) {
                    admin->record(s);
                    return json_reply(200, {{"url", json::Value(host + "/assets/" + id + "/" + kind + ".png")}});
                  }));
  }
  server_.route("POST", base + "/files", guarded([admin, id](const Seen& s) {
                  auto parts = admin->record(s);
                  std::lock_guard lock(admin->mu);
                  for (const auto& p : parts) {
                    if (p.name != "name") continue;
                    // The refusal is copied out and stays in the map, so a retry gets the same
                    // answer.
                    auto it = admin->refused.find({id, p.content});
                    if (it != admin->refused.end()) return it->second;
                  }
                  return no_content();
                }));
}

// Works before serve_admin() is called, since put() creates the tree.
void FakeFileHost::put_file(const std::string& id, const std::string& path, std::string content, std::string mtime) {
  std::lock_guard lock(admin_->mu);
  admin_->put(id, path, Node{false, std::move(content), std::move(mtime)});
}

void FakeFileHost::refuse_deploy_file(const std::string& id, const std::string& name, Reply reply) {
  std::lock_guard lock(admin_->mu);
  admin_->refused.insert_or_assign({id, name}, std::move(reply));
}

// Gives tests the same error shape the routes use, whose helper is local to this file.
Reply FakeFileHost::host_error(int status, std::string text) { return error_reply(status, std::move(text)); }

void FakeFileHost::put_folder(const std::string& id, const std::string& path) {
  std::lock_guard lock(admin_->mu);
  admin_->make_folders(admin_->tree(id), path);
}

// The folder need not exist yet; the delay is kept beside the nodes.
void FakeFileHost::set_folder_delay(const std::string& id, const std::string& folder, std::chrono::milliseconds d) {
  std::lock_guard lock(admin_->mu);
  admin_->tree(id).delays[folder] = d;
}

std::optional<std::string> FakeFileHost::file_content(const std::string& id, const std::string& path) const {
  std::lock_guard lock(admin_->mu);
  // Searches the map directly instead of calling tree(), so asking about an unknown server does
  // not create it. An empty file gives an empty string, a folder nullopt.
  auto t = admin_->trees.find(id);
  if (t == admin_->trees.end()) return std::nullopt;
  auto it = t->second.nodes.find(path);
  if (it == t->second.nodes.end() || it->second.dir) return std::nullopt;
  return it->second.content;
}

bool FakeFileHost::has_folder(const std::string& id, const std::string& path) const {
  std::lock_guard lock(admin_->mu);
  auto t = admin_->trees.find(id);
  if (t == admin_->trees.end()) return false;
  auto it = t->second.nodes.find(path);
  return it != t->second.nodes.end() && it->second.dir;
}

std::vector<FakeFileHost::Upload> FakeFileHost::uploads() const {
  std::lock_guard lock(admin_->mu);
  return admin_->uploads;
}

}  // namespace fakes
