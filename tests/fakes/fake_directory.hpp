// A loopback directory service on one FakeServer: the session exchange hands
// out numbered "vq_" tokens (or scripted answers), revocations answer 204,
// the server routes answer what a test scripts, and every request is logged.
#pragma once

#include "fakes/fake_server.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class FakeDirectory {
 public:
  static constexpr const char* kSessionPath = "/auth/session";

  explicit FakeDirectory(ServerOptions options = {});

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }

  // Exchange answers in turn, the last one again once they run out; an
  // empty body in a 2xx answer is filled with the next numbered token.
  void set_exchange(std::vector<Reply> replies);
  // The answer body of GET /servers (any query), e.g. listing({...}).
  void set_servers(std::string servers_json, std::chrono::milliseconds delay = {});
  // Scripted answers for any other route.
  void route(std::string method, std::string path, Reply reply) {
    server_.route(std::move(method), std::move(path), std::move(reply));
  }
  void route_sequence(std::string method, std::string path, std::vector<Reply> replies) {
    server_.route_sequence(std::move(method), std::move(path), std::move(replies));
  }

  // The answer of a listing holding these servers (JSON objects).
  static std::string listing(const std::vector<std::string>& servers);
  // A minimal server object.
  static std::string server_json(const std::string& id, const std::string& name, const std::string& manifest_url,
                                 bool is_owner = false);

  std::size_t exchanges() const { return server_.count("POST", kSessionPath); }
  std::size_t revocations() const { return server_.count("DELETE", kSessionPath); }
  std::size_t count(const std::string& method, const std::string& path) const { return server_.count(method, path); }
  std::vector<Seen> requests() const { return server_.requests(); }
  // The tokens handed out so far, oldest first.
  std::vector<std::string> issued() const;

 private:
  struct Script {
    std::mutex mu;
    std::vector<Reply> replies;
    std::size_t next = 0;
    std::vector<std::string> issued;
  };
  FakeServer server_;
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
};

}  // namespace fakes
