// The demo world's directory: the server listings, each server's whitelist
// and admins, kept in memory and changed by the directory's REST calls as a
// real directory would (list, create, update and delete servers; list, add
// and remove admins and whitelisted players), so every admin screen works.
#pragma once

#include "fakes/fake_directory.hpp"
#include "platform/json/value.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace demo {

struct Player {
  std::string uuid;  // 32 hex digits, no dashes
  std::string username;
};

// The uuid the demo gives a player name: the same name always gets the same
// uuid (the status samples' players and the signed-in player keep theirs).
std::string player_uuid(const std::string& username);

// The signed-in demo player, owner of the servers created in the demo.
Player demo_owner();

struct DemoListing {
  platform::json::Object listing;  // as the directory answers it
  std::vector<Player> whitelist = {};
  std::vector<Player> admins = {};
};

class DemoDirectory {
 public:
  // Called (outside the directory's lock) with every listing created.
  using Created = std::function<void(const platform::json::Object&)>;

  // Serves on `directory` from now on; the listings in order.
  DemoDirectory(fakes::FakeDirectory& directory, std::vector<DemoListing> listings, Created on_created);

  // The name of a player the directory knows by uuid (listed somewhere or
  // one of the demo's own), empty when unknown.
  std::string username_of(const std::string& uuid) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace demo
