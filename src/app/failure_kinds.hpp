// The kinds a failed command answers beside its text: each a stable name,
// the values its sentence names and whether trying again can succeed. The
// page words each kind from the table the contract carries; a kind it does
// not know still shows the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/error/failure.hpp"

namespace tarnavel::app {

struct FailureKind {
  std::string_view name;
  std::vector<std::string_view> values;
  bool retry = true;
};

// Every kind a command may answer, in a fixed order.
const std::vector<FailureKind>& failure_kinds();

// The kind a command's error answers: the one a subsystem attached, else the
// one the platform's own details tell (a request's failure, an archive's or
// a ZIP's kind, a link on the way, a system call's errno), else "other".
platform::Failure failure_of(const platform::Error& e);

// The failure of a request to `url` that got no answer, by the request
// error's kind (unreachable, stalled, TLS, a refused redirect).
platform::Failure request_failure(int request_error_kind, std::string_view url);

// The host (with a port that is not the scheme's) of an address; empty when
// it has none.
std::string host_of(std::string_view url);
// The last name of an address's path, decoded; empty when it has none.
std::string file_of(std::string_view url);

// {"text": the error text, "kind": name, "values": {name: text, ...}}.
std::string failure_json(std::string_view text, const platform::Failure& failure);

}  // namespace tarnavel::app
