/*
 * Answers a server directory's HTTP calls from an in-memory vector of listings, each with its
 * admins and whitelist. The constructor fills one shared State, then hooks routes to it on the
 * fake directory's server: GET /servers goes straight to list, while creating a listing and
 * everything under /servers/ first needs a bearer token. server_route splits the path and picks
 * the State method that reads or edits a listing. Those methods take the State's mutex themselves,
 * so requests and username_of may run on different threads. Players are matched by the uuid that
 * player_uuid derives from a name.
 */
#include "demo_directory.hpp"

#include "platform/crypto/digest.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/case.hpp"
#include "platform/url/form.hpp"
#include "platform/url/percent.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace demo {

namespace json = platform::json;
using fakes::Reply;
using fakes::Seen;

namespace {

// The players the demo's servers show in their status samples, and the
// signed-in player (the game services stand-in's profile).
const std::map<std::string, std::string>& known_players() {
  // Keys must be lower case, because player_uuid lowers a name before looking it up here.
  static const std::map<std::string, std::string> players = {
      {"alex", "00000000000040008000000000000001"},  {"sunny", "00000000000040008000000000000002"},
      {"noor", "00000000000040008000000000000003"},  {"kai", "00000000000040008000000000000004"},
      {"steve", "0f8fad5bd9cb469fa16570867728950e"},
  };
  return players;
}

// A player name as the game allows it: 3 to 16 letters, digits or '_'.
bool valid_name(const std::string& name) {
  if (name.size() < 3 || name.size() > 16) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Reply json_reply(int status, const json::Value& body) {
  Reply r = Reply::text(status, json::write(body));
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}
Reply error_reply(int status, std::string text) { return json_reply(status, json::Object{{"error", std::move(text)}}); }
// The directory's answer for a server or entry it does not have.
Reply not_found() { return error_reply(404, "Not found"); }
Reply no_content() { return Reply::text(204, ""); }

// A missing key and a value that is not a string both come back empty, so callers treat absent,
// null and a number alike.
std::string text_member(const json::Object& o, const char* key) {
  const json::Value* v = o.find(key);
  return v && v->is_string() ? *v->if_string() : std::string();
}

// Reads the target, which still carries the query string. The first match wins for a repeated key,
// and a missing one gives an empty string.
std::string query_value(const Seen& seen, const std::string& key) {
  auto q = seen.target.find('?');
  if (q == std::string::npos) return {};
  for (auto& [k, v] : platform::url::form_parse(seen.target.substr(q + 1)))
    if (k == key) return v;
  return {};
}

// "/servers/a/b" -> {"a", "b"}, each segment percent-decoded.
std::vector<std::string> segments(const std::string& path) {
  // The leading word is kept as well: "/servers/a/b" gives {"servers", "a", "b"}, which is why
  // server_route checks parts[0] and takes the id from parts[1]. Splitting comes before decoding,
  // so an encoded slash (%2F) stays inside its segment.
  std::vector<std::string> out;
  std::size_t at = 1;
  // With <=, a trailing slash yields a last empty segment: "/servers/" gives "servers" and "".
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    out.push_back(platform::url::percent_decode(std::string_view(path).substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

// A listing id from a server name: lower-case letters and digits, the rest
// as single '-'.
std::string slug(const std::string& name) {
  // A run of other characters adds one dash, none at the start, and a trailing dash is trimmed, so
  // "My  Server!" becomes "my-server". A name without any ASCII letter or digit falls back to
  // "server".
  std::string out;
  for (char c : platform::text::ascii_lower(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "server" : out;
}

json::Value player_json(const Player& p) { return json::Object{{"uuid", p.uuid}, {"username", p.username}}; }

}  // namespace

// Known players keep their fixed uuid. Any other name gets the first 32 of the 40 hex digits of a
// SHA-1 over its lower-cased form, so "Bob" and "bob" share one uuid and it stays the same from
// run to run without being stored.
std::string player_uuid(const std::string& username) {
  auto known = known_players().find(platform::text::ascii_lower(username));
  if (known != known_players().end()) return known->second;
  std::string hex = platform::crypto::digest_hex(
      platform::crypto::DigestAlgorithm::Sha1,
      std::string_view("demo player " + platform::text::ascii_lower(username)));
  hex.resize(32);
  hex[12] = '4';  // shaped like a random (version 4) uuid
  return hex;
}

Player demo_owner() { return {player_uuid("Steve"), "Steve"}; }

// The mutex guards servers. It is not recursive and find does not take it, so callers of find must
// already hold it, and must drop the returned pointer before unlocking, since a later push_back or
// erase can move the listings.
struct DemoDirectory::State {
  mutable std::mutex mu;
  std::vector<DemoListing> servers;
  Created on_created;

  DemoListing* find(const std::string& id) {
    auto it = std::find_if(servers.begin(), servers.end(),
                           [&](const DemoListing& s) { return text_member(s.listing, "id") == id; });
    return it == servers.end() ? nullptr : &*it;
  }

  Reply list(const Seen& seen) {
    const std::string q = platform::text::ascii_lower(query_value(seen, "q"));
    std::lock_guard lock(mu);
    json::Array out;
    for (const DemoListing& s : servers) {
      // An empty or absent q keeps every listing; otherwise the name or the description must
      // contain it, ignoring ASCII case. A null description reads as empty and so matches nothing.
      if (!q.empty() && platform::text::ascii_lower(text_member(s.listing, "name")).find(q) == std::string::npos &&
          platform::text::ascii_lower(text_member(s.listing, "description")).find(q) == std::string::npos)
        continue;
      out.push_back(s.listing);
    }
    return json_reply(200, json::Object{{"servers", std::move(out)}});
  }

  // The required fields are checked before locking. The duplicate check, the choice of id and the
  // push_back then share one lock, so two simultaneous requests cannot both claim the same
  // manifest or id.
  Reply create(const Seen& seen) {
    auto body = json::parse(seen.body);
    const json::Object* o = body ? body->if_object() : nullptr;
    if (!o) return error_reply(400, "the body is not a server");
    for (const char* key : {"name", "manifestUrl", "visibility", "minecraftVersion", "loader"})
      if (text_member(*o, key).empty()) return error_reply(400, std::string(key) + " is required");
    json::Object listing;
    {
      std::lock_guard lock(mu);
      const std::string manifest = text_member(*o, "manifestUrl");
      for (const DemoListing& s : servers)
        if (text_member(s.listing, "manifestUrl") == manifest)
          return error_reply(409, "a server with this manifest is already listed");
      std::string id = slug(text_member(*o, "name"));
      // The first clash gets "-2": with "my-server" and "my-server-2" taken, the next listing of
      // that name becomes "my-server-3".
      for (int n = 2; find(id); ++n) id = slug(text_member(*o, "name")) + "-" + std::to_string(n);
      const json::Value* tags = o->find("tags");
      listing = json::Object{{"id", id},
                             {"name", text_member(*o, "name")},
                             {"description", o->find("description") ? *o->find("description") : json::Value()},
                             {"bannerUrl", o->find("bannerUrl") ? *o->find("bannerUrl") : json::Value()},
                             {"tags", tags && tags->is_array() ? *tags : json::Value(json::Array{})},
                             {"minecraftVersion", text_member(*o, "minecraftVersion")},
                             {"loader", text_member(*o, "loader")},
                             {"manifestUrl", manifest},
                             {"visibility", text_member(*o, "visibility")},
                             {"isOwner", true},
                             {"isAdmin", false},
                             {"isManual", false}};
      servers.push_back({listing});
    }
    // Runs after the lock is released and on a copy of the listing, so the callback can call
    // username_of, which takes the same mutex, without deadlock.
    if (on_created) on_created(listing);
    return json_reply(201, listing);
  }

  // Only the fields named below are copied, whatever else the body holds. The id therefore
  // survives a rename, and manifestUrl and the ownership flags stay as they were.
  Reply update(const std::string& id, const Seen& seen) {
    auto body = json::parse(seen.body);
    const json::Object* fields = body ? body->if_object() : nullptr;
    if (!fields) return error_reply(400, "the body is not an object of fields");
    std::lock_guard lock(mu);
    DemoListing* s = find(id);
    if (!s) return not_found();
    for (const char* key : {"name", "description", "bannerUrl", "tags", "minecraftVersion", "loader", "visibility"})
      if (const json::Value* v = fields->find(key)) s->listing.insert_or_assign(key, *v);
    return json_reply(200, s->listing);
  }

  Reply remove(const std::string& id) {
    std::lock_guard lock(mu);
    auto before = servers.size();
    std::erase_if(servers, [&](const DemoListing& s) { return text_member(s.listing, "id") == id; });
    return servers.size() == before ? not_found() : no_content();
  }

  Reply players(const std::string& id, bool admins) {
    std::lock_guard lock(mu);
    DemoListing* s = find(id);
    if (!s) return not_found();
    json::Array list;
    for (const Player& p : admins ? s->admins : s->whitelist) list.push_back(player_json(p));
    if (!admins) return json_reply(200, json::Object{{"players", std::move(list)}});
    // The owner is reported beside the admins and not among them; add refuses to put that player
    // on the admin list.
    const Player owner = demo_owner();
    return json_reply(
        200, json::Object{{"admins", std::move(list)}, {"owner_uuid", owner.uuid}, {"owner_username", owner.username}});
  }

  // A body that is not an object leaves the name empty and fails the name check with 400, before
  // the server is even looked up. Duplicates are found by uuid, so adding "Alex" after "alex"
  // gives 409, while the stored username keeps the spelling first sent.
  Reply add(const std::string& id, bool admins, const Seen& seen) {
    auto body = json::parse(seen.body);
    const json::Object* o = body ? body->if_object() : nullptr;
    const std::string name = o ? text_member(*o, "username") : std::string();
    if (!valid_name(name)) return error_reply(400, "not a player name: " + name);
    std::lock_guard lock(mu);
    DemoListing* s = find(id);
    if (!s) return not_found();
    auto& list = admins ? s->admins : s->whitelist;
    const Player player{player_uuid(name), name};
    if (admins && player.uuid == demo_owner().uuid) return error_reply(409, name + " owns this server");
    if (std::any_of(list.begin(), list.end(), [&](const Player& p) { return p.uuid == player.uuid; }))
      return error_reply(409, name + (admins ? " is already an admin" : " is already on the whitelist"));
    list.push_back(player);
    return json_reply(201, player_json(player));
  }

  // The uuid must equal the stored text exactly: 32 hex digits without dashes, as player_uuid
  // makes them.
  Reply drop(const std::string& id, bool admins, const std::string& uuid) {
    std::lock_guard lock(mu);
    DemoListing* s = find(id);
    if (!s) return not_found();
    auto& list = admins ? s->admins : s->whitelist;
    auto before = list.size();
    std::erase_if(list, [&](const Player& p) { return p.uuid == uuid; });
    return list.size() == before ? not_found() : no_content();
  }

  // /servers/{id}[/admins|/whitelist[/{uuid}]]
  Reply server_route(const Seen& seen) {
    // An unknown word after the id gives 404. A known one with an unsupported method or too many
    // segments falls through to 405.
    const auto parts = segments(seen.path);
    if (parts.size() < 2 || parts[0] != "servers") return not_found();
    const std::string& id = parts[1];
    const std::string& m = seen.method;
    if (parts.size() == 2) {
      if (m == "PATCH") return update(id, seen);
      if (m == "DELETE") return remove(id);
      return error_reply(405, "method not allowed");
    }
    if (parts[2] != "admins" && parts[2] != "whitelist") return not_found();
    const bool admins = parts[2] == "admins";
    if (parts.size() == 3 && m == "GET") return players(id, admins);
    if (parts.size() == 3 && m == "POST") return add(id, admins, seen);
    if (parts.size() == 4 && m == "DELETE") return drop(id, admins, parts[3]);
    return error_reply(405, "method not allowed");
  }
};

DemoDirectory::DemoDirectory(fakes::FakeDirectory& directory, std::vector<DemoListing> listings, Created on_created)
    : state_(std::make_shared<State>()) {
  // State is filled before any route is registered, so no handler can see it half set; on_created
  // is later read without the lock because it does not change again.
  state_->servers = std::move(listings);
  state_->on_created = std::move(on_created);
  // Every call but the listing needs the directory session the launcher
  // exchanged for (any token the session exchange handed out).
  auto signed_in = [](const Seen& seen) {
    auto auth = seen.header("Authorization");
    return auth && auth->starts_with("Bearer vq_");
  };
  // Each handler captures its own shared_ptr, which keeps the State alive for as long as the route
  // exists, even if this DemoDirectory is destroyed first.
  auto state = state_;
  directory.server().route("GET", "/servers", fakes::Handler([state](const Seen& s) { return state->list(s); }));
  directory.server().route("POST", "/servers", fakes::Handler([state, signed_in](const Seen& s) {
                             return signed_in(s) ? state->create(s) : error_reply(401, "unauthorized: 401");
                           }));
  directory.server().route_prefix("*", "/servers/", [state, signed_in](const Seen& s) {
    return signed_in(s) ? state->server_route(s) : error_reply(401, "unauthorized: 401");
  });
}

// The fixed table is tried first and needs no lock, as it never changes; it gives the lower-case
// key, so the demo owner comes back as "steve". Other uuids are searched for in the current
// whitelists and admin lists, and an unknown one gives an empty string.
std::string DemoDirectory::username_of(const std::string& uuid) const {
  for (const auto& [name, id] : known_players())
    if (id == uuid) return name;
  std::lock_guard lock(state_->mu);
  for (const DemoListing& s : state_->servers)
    for (const auto* list : {&s.whitelist, &s.admins})
      for (const Player& p : *list)
        if (p.uuid == uuid) return p.username;
  return {};
}

}  // namespace demo
