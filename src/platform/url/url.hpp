// URLs as the WHATWG URL Standard parses and serialises them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::url {

// A parsed URL. Every accessor gives the standard's serialisation of that
// component, the same texts a browser's URL object shows. Accessors that
// return std::string by value build the text on each call: keep the string,
// not a view of it.
class Url {
 public:
  // Parses `input`, relative to `base` when given. Any text gets a result;
  // a failure says why the input is not a URL.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const { return href_; }
  // "https:", the scheme with its colon; scheme() without it.
  std::string protocol() const { return scheme_ + ':'; }
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Host with ":port" when a non-default port is set; empty without a host.
  std::string host() const;
  // The serialised host alone (IPv6 in brackets); empty without a host.
  const std::string& hostname() const;
  bool has_host() const { return host_.has_value(); }
  // "" when the port is absent (or the scheme's default, which is dropped).
  std::string port() const { return port_ ? std::to_string(*port_) : std::string(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The port, or the scheme's default port when it has one.
  std::optional<std::uint16_t> port_or_default() const;
  std::string pathname() const;
  // "?query" / "#fragment", or "" when absent or empty.
  std::string search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }
  std::string hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The path segments of a hierarchical path (empty for an opaque path).
  const std::vector<std::string>& path_segments() const { return path_; }
  bool has_opaque_path() const { return opaque_path_; }
  // The ASCII serialisation of the origin: "scheme://host[:port]" for http,
  // https, ws, wss and ftp (blob: URLs take their inner URL's), else "null".
  std::string origin() const;

  // Replaces the query; nullopt removes it. The text is used as given (it
  // should already be encoded, e.g. by the form serialiser).
  void set_query(std::optional<std::string> query);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;
  void reserialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::string opaque_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443,
// ftp 21), none for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace platform::url
