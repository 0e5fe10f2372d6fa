/*
 * Sets default answers for the session routes and GET /servers on construction, which a test may
 * replace later. The exchange handler and issued() share one script object, whose lock guards the
 * reply list, the position in it and the tokens. A new exchange script restarts the position but
 * keeps the tokens, so their numbering goes on.
 */
#include "fakes/fake_directory.hpp"

namespace fakes {

FakeDirectory::FakeDirectory(ServerOptions options) : server_(std::move(options)) {
  set_exchange({Reply::text(200, "")});
  server_.route("DELETE", kSessionPath, Reply::text(204, ""));
  set_servers(listing({}));
}

void FakeDirectory::set_exchange(std::vector<Reply> replies) {
  {
    std::lock_guard lk(script_->mu);
    script_->replies = std::move(replies);
    script_->next = 0;
  }
  server_.route("POST", kSessionPath, [script = script_](const Seen&) {
    std::lock_guard lk(script->mu);
    // The capped index makes replies A and B answer as A, B, B; the list needs at least one reply.
    Reply r = script->replies.at(std::min(script->next, script->replies.size() - 1));
    ++script->next;
    // With two tokens issued, an empty 200 becomes vq_3; a reply with its own body takes no
    // number.
    if (r.status >= 200 && r.status < 300 && r.body.empty()) {
      std::string token = "vq_" + std::to_string(script->issued.size() + 1);
      script->issued.push_back(token);
      r.body = R"({"token":")" + token + R"("})";
      r.headers.push_back({"Content-Type", "application/json"});
    }
    return r;
  });
}

void FakeDirectory::set_servers(std::string servers_json, std::chrono::milliseconds delay) {
  Reply r = Reply::text(200, std::move(servers_json));
  r.delay = delay;
  server_.route("GET", "/servers", std::move(r));
}

std::string FakeDirectory::listing(const std::vector<std::string>& servers) {
  std::string out = R"({"servers":[)";
  for (std::size_t i = 0; i < servers.size(); ++i) out += (i ? "," : "") + servers[i];
  return out + "]}";
}

std::string FakeDirectory::server_json(const std::string& id, const std::string& name, const std::string& manifest_url,
                                       bool is_owner) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","minecraftVersion":"1.20.1","loader":"fabric",)" +
         R"("manifestUrl":")" + manifest_url + R"(","isOwner":)" + (is_owner ? "true" : "false") + R"(,"isAdmin":)" +
         (is_owner ? "true" : "false") + "}";
}

std::vector<std::string> FakeDirectory::issued() const {
  std::lock_guard lk(script_->mu);
  return script_->issued;
}

}  // namespace fakes
