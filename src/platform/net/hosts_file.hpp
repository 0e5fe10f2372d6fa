// Names the hosts file lists, answered from the file itself: such a name
// needs no lookup thread, so it never waits behind names whose lookups hang.
// The file is read again when it changes (looked at at most once a second).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "platform/fs/file_stamp.hpp"
#include "platform/net/name_lookup.hpp"

namespace platform::net {

class HostsFile {
 public:
  explicit HostsFile(std::string hosts_path = "/etc/hosts", std::string nsswitch_path = "/etc/nsswitch.conf");

  // The addresses of every line that lists `host` (as its name or an alias,
  // letters compared without regard to case), in file order, with `port`.
  // None when the file does not list it, or when the system's name service
  // switch would not ask the file first (then the system decides).
  std::optional<Endpoints> lookup(const std::string& host, std::uint16_t port);

 private:
  void load();

  const std::string hosts_path_;
  const std::string nsswitch_path_;
  std::mutex mu_;
  fs::ChangeWatch watch_;
  bool files_first_ = false;
  std::map<std::string, std::vector<boost::asio::ip::address>> names_;
};

// Whether the "hosts:" line of a name service switch configuration names
// "files" as its first source.
bool hosts_file_first(const std::string& nsswitch_text);

}  // namespace platform::net
