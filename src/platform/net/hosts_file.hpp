// Names the hosts file lists, answered from the file itself: such a name
// needs no lookup thread, so it never waits behind names whose lookups hang.
// Nothing is read until a name is asked for (an address never needs the
// file). The file is kept in a compact form: its names in one block of text
// and a sorted table of where each is and which address it has, about the
// file's own size however many lines it has (block lists run to hundreds of
// thousands). The file is read on a thread of its own, never on the asking
// one, so whatever else runs there (an exchange with an address) goes on
// meanwhile. The files' stamps are compared at most once a second, with
// those taken before the last read; a lookup that finds a change waits for
// the new form (up to a bound, then answers from the form before it), as
// does every lookup while a read is under way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/name_lookup.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::net {

class HostsFile {
 public:
  explicit HostsFile(std::string hosts_path = "/etc/hosts", std::string nsswitch_path = "/etc/nsswitch.conf");

  // The addresses of every line that lists `host` (as its name or an alias,
  // letters compared without regard to case), in file order, with `port`.
  // An empty list where the switch gives the name no address (no service at
  // all, or a listed name whose lookup the switch would merge). None when
  // the file does not list it, or when the system's name service switch
  // would not ask the file first (then the system decides).
  runtime::Task<std::optional<Endpoints>> lookup(std::string host, std::uint16_t port);

  // How long a lookup waits for a changed file's new form.
  static constexpr std::chrono::seconds kWaitForRead{3};

  struct Table;
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// What a name service switch configuration, read as the C library reads it,
// does with host names: of several "hosts" lines the last counts, a last
// line without its line feed is never read, a line of a known database that
// does not parse leaves no switch (the system decides), and without a hosts
// line the library's default asks the DNS first (the system decides).
enum class HostsSwitch {
  system,       // the system decides: another service first, or no switch
  files_first,  // "files" first: a name the file lists has its addresses
  // "files" first with the action "merge" on its success: the C library
  // merges only groups, so a name the file lists has no address (its
  // lookups crash or answer unlike each other); other names go on.
  files_merge,
  // A hosts line with no service ("hosts:" with nothing after it, or an
  // action first): no name has an address. The C library's getaddrinfo
  // crashes on such a list, so no name may reach it.
  no_service,
};
HostsSwitch hosts_switch(const std::string& nsswitch_text);

}  // namespace platform::net
