// The kinds a failed command answers beside its text: each a stable name,
// the values its sentence names and whether trying again can succeed. The
// page words each kind from the table the contract carries; a kind it does
// not know still shows the text.
//
// Each kind is declared once, in `FailureKindList` below, and a failure is
// made only through its kind's constructor (`kinds::http_status(host,
// status, file, cause)`), whose parameters are the kind's declared values
// in their order: a site cannot send a value its kind does not declare nor
// leave one out (an empty value is left out of the answer). The contract's
// table (`failure_kinds()`) is made from the same list. A new kind is one
// more `FailureKind<...>` in the list and one name in `kinds`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/error/failure.hpp"

namespace tarnavel::app {

// A kind's or a value's name as a template argument.
template <std::size_t N>
struct KindName {
  char text[N]{};
  consteval KindName(const char (&name)[N]) { std::copy_n(name, N, text); }  // NOLINT(google-explicit-constructor)
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The text a kind's constructor takes for its value `Name`.
template <KindName Name>
using KindValue = std::string;

// What can mend a kind: trying again, or nothing the player does by
// pressing Retry.
enum class Retry : bool { never = false, may_mend = true };

// One kind: its name, whether trying again can succeed and its values.
template <KindName Name, Retry Mend, KindName... Values>
struct FailureKind {
  static constexpr std::string_view name = Name.view();
  static constexpr bool retry = Mend == Retry::may_mend;
  static constexpr std::array<std::string_view, sizeof...(Values)> values{Values.view()...};

  platform::Failure operator()(KindValue<Values>... given) const {
    platform::Failure failure{std::string(name)};
    ((failure = std::move(failure).with(std::string(Values.view()), std::move(given))), ...);
    return failure;
  }
};

// Every kind a command may answer, in the contract's order.
// clang-format off
using FailureKindList = std::tuple<
    FailureKind<"other", Retry::may_mend>,
    FailureKind<"invalid-arguments", Retry::never>,
    FailureKind<"unknown-command", Retry::never>,
    FailureKind<"game-running", Retry::never>,
    FailureKind<"being-deleted", Retry::may_mend>,
    FailureKind<"being-installed", Retry::may_mend>,
    FailureKind<"not-signed-in", Retry::may_mend>,
    FailureKind<"offline", Retry::may_mend>,
    // `loader`: the mod loader whose version list was asked for.
    FailureKind<"unreachable", Retry::may_mend, "host", "loader">,
    FailureKind<"stalled", Retry::may_mend, "host">,
    FailureKind<"tls", Retry::may_mend, "host">,
    FailureKind<"refused-address", Retry::never, "host">,
    // `cause`: "manifest" for a server's file list.
    FailureKind<"http-status", Retry::may_mend, "host", "status", "file", "cause">,
    FailureKind<"web-page", Retry::may_mend, "host", "file">,
    FailureKind<"bad-data", Retry::may_mend, "host", "file", "cause">,
    FailureKind<"checksum", Retry::may_mend, "file">,
    FailureKind<"no-source", Retry::may_mend, "file">,
    FailureKind<"disk-full", Retry::may_mend>,
    FailureKind<"file-io", Retry::may_mend, "path", "cause">,
    FailureKind<"linked-folder", Retry::may_mend, "path">,
    FailureKind<"archive", Retry::may_mend, "cause">,
    FailureKind<"not-prepared", Retry::may_mend>,
    FailureKind<"damaged-cache", Retry::may_mend>,
    FailureKind<"unknown-version", Retry::never, "version">,
    FailureKind<"java-failed", Retry::never, "path">,
    FailureKind<"loader-download", Retry::may_mend>,
    FailureKind<"loader-missing", Retry::may_mend>,
    FailureKind<"loader-damaged", Retry::may_mend>,
    FailureKind<"loader-step", Retry::may_mend, "processor", "code">,
    FailureKind<"loader-list", Retry::may_mend, "loader">,
    FailureKind<"unknown-loader-version", Retry::never>,
    FailureKind<"unsafe-file-name", Retry::never, "path">,
    FailureKind<"unknown-category", Retry::never, "category">,
    FailureKind<"plaintext-list", Retry::never>,
    FailureKind<"not-a-pack", Retry::never>,
    FailureKind<"pack-source", Retry::never>,
    FailureKind<"instance-gone", Retry::never, "name">,
    FailureKind<"client-setup", Retry::never>,
    FailureKind<"keyring-silent", Retry::may_mend>,
    FailureKind<"no-keyring", Retry::never>>;
// clang-format on

namespace detail {

template <KindName Name, class... Kinds>
consteval std::size_t kind_index(const std::tuple<Kinds...>* /*list*/) {
  constexpr std::array<std::string_view, sizeof...(Kinds)> names{Kinds::name...};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == Name.view()) return i;
  return names.size();
}

template <KindName Name>
constexpr std::size_t kind_index_of() {
  constexpr std::size_t index = kind_index<Name>(static_cast<const FailureKindList*>(nullptr));
  static_assert(index < std::tuple_size_v<FailureKindList>, "no failure kind of that name is declared");
  return index;
}

}  // namespace detail

// The constructor of the kind named `Name`; a name the list does not
// declare does not compile.
template <KindName Name>
inline constexpr std::tuple_element_t<detail::kind_index_of<Name>(), FailureKindList> failure_kind{};

// The constructors, one per kind a site sends.
namespace kinds {
inline constexpr auto other = failure_kind<"other">;
inline constexpr auto invalid_arguments = failure_kind<"invalid-arguments">;
inline constexpr auto unknown_command = failure_kind<"unknown-command">;
inline constexpr auto game_running = failure_kind<"game-running">;
inline constexpr auto being_deleted = failure_kind<"being-deleted">;
inline constexpr auto being_installed = failure_kind<"being-installed">;
inline constexpr auto not_signed_in = failure_kind<"not-signed-in">;
inline constexpr auto offline = failure_kind<"offline">;
inline constexpr auto unreachable = failure_kind<"unreachable">;
inline constexpr auto stalled = failure_kind<"stalled">;
inline constexpr auto tls = failure_kind<"tls">;
inline constexpr auto refused_address = failure_kind<"refused-address">;
inline constexpr auto http_status = failure_kind<"http-status">;
inline constexpr auto web_page = failure_kind<"web-page">;
inline constexpr auto bad_data = failure_kind<"bad-data">;
inline constexpr auto checksum = failure_kind<"checksum">;
inline constexpr auto no_source = failure_kind<"no-source">;
inline constexpr auto disk_full = failure_kind<"disk-full">;
inline constexpr auto file_io = failure_kind<"file-io">;
inline constexpr auto linked_folder = failure_kind<"linked-folder">;
inline constexpr auto archive = failure_kind<"archive">;
inline constexpr auto not_prepared = failure_kind<"not-prepared">;
inline constexpr auto damaged_cache = failure_kind<"damaged-cache">;
inline constexpr auto unknown_version = failure_kind<"unknown-version">;
inline constexpr auto java_failed = failure_kind<"java-failed">;
inline constexpr auto loader_download = failure_kind<"loader-download">;
inline constexpr auto loader_missing = failure_kind<"loader-missing">;
inline constexpr auto loader_damaged = failure_kind<"loader-damaged">;
inline constexpr auto loader_step = failure_kind<"loader-step">;
inline constexpr auto loader_list = failure_kind<"loader-list">;
inline constexpr auto unknown_loader_version = failure_kind<"unknown-loader-version">;
inline constexpr auto unsafe_file_name = failure_kind<"unsafe-file-name">;
inline constexpr auto unknown_category = failure_kind<"unknown-category">;
inline constexpr auto plaintext_list = failure_kind<"plaintext-list">;
inline constexpr auto not_a_pack = failure_kind<"not-a-pack">;
inline constexpr auto pack_source = failure_kind<"pack-source">;
inline constexpr auto instance_gone = failure_kind<"instance-gone">;
inline constexpr auto client_setup = failure_kind<"client-setup">;
inline constexpr auto keyring_silent = failure_kind<"keyring-silent">;
inline constexpr auto no_keyring = failure_kind<"no-keyring">;
}  // namespace kinds

// A kind as the contract's table lists it.
struct FailureKindEntry {
  std::string_view name;
  std::vector<std::string_view> values;
  bool retry = true;
};

// Every kind a command may answer, in a fixed order: `FailureKindList`.
const std::vector<FailureKindEntry>& failure_kinds();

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
