// Names the hosts file lists, answered from the file itself: such a name
// needs no lookup thread, so it never waits behind names whose lookups hang.
// Nothing is read until a name is asked for (an address never needs the
// file). The file is kept in a compact form: its names in one block of text
// and a sorted table of where each is and which address it has, about the
// file's own size however many lines it has (block lists run to hundreds of
// thousands). A changed file (looked at at most once a second) is read again
// on a thread of its own while lookups go on with the form before it, which
// the new form then replaces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

  struct Table;
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Whether the "hosts:" line of a name service switch configuration names
// "files" as its first source.
bool hosts_file_first(const std::string& nsswitch_text);

}  // namespace platform::net
