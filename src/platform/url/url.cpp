/*
 * Turns text into a Url and writes a Url back out as text. Url::parse cleans the input and hands
 * it to Parser, whose run() moves a cursor over the bytes, switches between states and fills one
 * Url under construction, borrowing missing parts from the base. Parsing stores the components in
 * their encoded form, so the accessors mostly join stored pieces. The last step builds href_,
 * which equality compares; code that changes a field afterwards has to call reserialize(), as
 * set_query does.
 */
#include "platform/url/url.hpp"

#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/host.hpp"
#include "platform/url/percent.hpp"

namespace platform::url {

namespace {

// Outside 0 to 255, so no input byte can equal it, provided bytes are widened through unsigned
// char; a signed 0xFF would be -1 too.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// The pair must be a whole segment: "C:/x" and "C|" qualify, "C:x" does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The escaped spellings count as dots because path encoding leaves '%' alone, so "%2e" reaches the
// segment buffer unchanged.
bool is_single_dot(std::string_view s) { return s == "." || text::iequals_ascii(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || text::iequals_ascii(s, ".%2e") || text::iequals_ascii(s, "%2e.") ||
         text::iequals_ascii(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and so does every tab and
// line break inside; ill-formed UTF-8 is repaired first.
std::string prepare_input(std::string_view raw) {
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (char c : raw.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  // The repair runs on what is left after the removals, which is the text the parser will index.
  return text::to_valid_utf8(out);
}

}  // namespace

// Also serves as the list of special schemes, apart from "file", which is special but has no port.
// A scheme added here becomes special everywhere.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

// The basic URL parser's state machine (without state override: this code
// never edits a component in place).
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  // Each pass gives one byte, or kEof, to the current state. A state that does --p_ cancels the
  // loop's ++p_, so the next state sees the same byte again. The first error ends the parse, and
  // the half-filled Url is dropped.
  Result<Url> run() {
    enum class S {
      scheme_start,
      scheme,
      no_scheme,
      special_relative_or_authority,
      path_or_authority,
      relative,
      relative_slash,
      special_authority_slashes,
      special_authority_ignore_slashes,
      authority,
      host,
      port,
      file,
      file_slash,
      file_host,
      path_start,
      path,
      opaque_path,
      query,
      fragment,
    };
    S state = S::scheme_start;
    // Collects the component being read. A state clears it before handing over, since the next one
    // appends to it; the drive letter in file_host is the one deliberate exception.
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(in_.size());
    // '?' starts an empty query and '#' an empty fragment; false for any
    // other code point.
    auto start_query_or_fragment = [&](int ch) {
      if (ch == '?') {
        // The optional has to hold a string before the query state starts, because that state
        // appends through *u_.query_. The fragment below works the same way.
        u_.query_ = "";
        state = S::query;
      } else if (ch == '#') {
        u_.fragment_ = "";
        state = S::fragment;
      } else {
        return false;
      }
      return true;
    };
    // The code points that end the authority, the host and the port.
    auto ends_authority = [&](int ch) {
      return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
    };

    for (p_ = 0;; ++p_) {
      const int c = p_ < size ? static_cast<unsigned char>(in_[p_]) : kEof;
      switch (state) {
        case S::scheme_start:
          if (is_alpha(c)) {
            buffer += text::ascii_lower(static_cast<char>(c));
            state = S::scheme;
          } else {
            state = S::no_scheme;
            --p_;
          }
          break;

        case S::scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += text::ascii_lower(static_cast<char>(c));
          } else if (c == ':') {
            u_.scheme_ = std::move(buffer);
            // A moved-from string has an unspecified value, so it is emptied explicitly before the
            // next state uses it.
            buffer.clear();
            if (u_.scheme_ == "file") {
              state = S::file;
            } else if (special() && base_ && base_->scheme_ == u_.scheme_) {
              // With a base of the same scheme, "https:x" is a relative path; without one, the
              // slashes are optional and x becomes the host.
              state = S::special_relative_or_authority;
            } else if (special()) {
              state = S::special_authority_slashes;
            } else if (remaining_starts_with('/')) {
              state = S::path_or_authority;
              // Skips the slash just seen, so path_or_authority looks at the byte after it: a
              // second slash means an authority, anything else begins the first path segment.
              ++p_;
            } else {
              u_.opaque_path_ = true;
              state = S::opaque_path;
            }
          } else {
            buffer.clear();
            state = S::no_scheme;
            // What looked like a scheme was not one, so reading restarts at the first byte once
            // ++p_ brings the cursor to 0. For "foo/bar" this happens at the slash, for "foo" at
            // the end of the input.
            p_ = -1;
          }
          break;

        case S::no_scheme:
          // From here on base_ is not null. A base with an opaque path has no segments to resolve
          // against, so it accepts nothing but a new fragment.
          if (!base_ || (base_->opaque_path_ && c != '#')) return fail("relative URL without a base");
          if (base_->opaque_path_ && c == '#') {
            u_.scheme_ = base_->scheme_;
            u_.opaque_path_ = true;
            u_.opaque_ = base_->opaque_;
            u_.query_ = base_->query_;
            u_.fragment_ = "";
            state = S::fragment;
          } else if (base_->scheme_ != "file") {
            state = S::relative;
            --p_;
          } else {
            state = S::file;
            --p_;
          }
          break;

        case S::special_relative_or_authority:
          if (c == '/' && remaining_starts_with('/')) {
            state = S::special_authority_ignore_slashes;
            ++p_;
          } else {
            state = S::relative;
            --p_;
          }
          break;

        case S::path_or_authority:
          if (c == '/') {
            state = S::authority;
          } else {
            state = S::path;
            --p_;
          }
          break;

        case S::relative:
          // Set before the tests below, because special() looks at the scheme of the URL being
          // built.
          u_.scheme_ = base_->scheme_;
          if (c == '/' || (special() && c == '\\')) {
            state = S::relative_slash;
          } else {
            copy_authority_from_base();
            u_.path_ = base_->path_;
            u_.query_ = base_->query_;
            if (!start_query_or_fragment(c) && c != kEof) {
              u_.query_.reset();
              shorten_path();
              state = S::path;
              --p_;
            }
          }
          break;

        case S::relative_slash:
          if (special() && (c == '/' || c == '\\')) {
            state = S::special_authority_ignore_slashes;
          } else if (c == '/') {
            state = S::authority;
          } else {
            // A single slash keeps the base's authority but not its path; path_ is still empty
            // here, so the segments start from the root.
            copy_authority_from_base();
            state = S::path;
            --p_;
          }
          break;

        case S::special_authority_slashes:
          state = S::special_authority_ignore_slashes;
          if (c == '/' && remaining_starts_with('/'))
            ++p_;
          else
            --p_;
          break;

        case S::special_authority_ignore_slashes:
          if (c != '/' && c != '\\') {
            state = S::authority;
            --p_;
          }
          break;

        case S::authority:
          if (c == '@') {
            // An earlier '@' turned out to be part of the credentials, so it is put back encoded:
            // "a@b@h" gives the username "a%40b" and the host "h". The userinfo set does not
            // contain '%', so the inserted escape is not encoded again.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char ch : buffer) {
              // Only the first colon separates name from password. Later ones are data: "u:p:q@"
              // stores the password "p%3Aq".
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode_append(password_token_seen ? u_.password_ : u_.username_, std::string_view(&ch, 1),
                                    EncodeSet::userinfo);
            }
            buffer.clear();
          } else if (ends_authority(c)) {
            if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
            p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = S::host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case S::host:
          // Inside brackets a colon belongs to an IPv6 literal and does not start the port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail("missing host");
            u_.host_ = TRY(parse_host(buffer, special()));
            buffer.clear();
            state = S::port;
          } else if (ends_authority(c)) {
            --p_;
            if (special() && buffer.empty()) return fail("missing host");
            u_.host_ = TRY(parse_host(buffer, special()));
            buffer.clear();
            state = S::path_start;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;

        case S::port:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (ends_authority(c)) {
            if (!buffer.empty()) {
              unsigned long port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<unsigned long>(d - '0');
                // Checked after each digit, so the value never passes 655359 and cannot overflow,
                // however many digits follow. Leading zeros are harmless: "00080" is 80.
                if (port > 65535) return fail("port out of range");
              }
              if (default_port(u_.scheme_) == port)
                u_.port_.reset();
              else
                u_.port_ = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = S::path_start;
            --p_;
          } else {
            return fail("invalid port");
          }
          break;

        case S::file:
          u_.scheme_ = "file";
          u_.host_ = "";
          if (c == '/' || c == '\\') {
            state = S::file_slash;
          } else if (base_ && base_->scheme_ == "file") {
            u_.host_ = base_->host_;
            u_.path_ = base_->path_;
            u_.query_ = base_->query_;
            if (!start_query_or_fragment(c) && c != kEof) {
              u_.query_.reset();
              if (!starts_with_drive_letter(rest_from_here()))
                shorten_path();
              else
                u_.path_.clear();
              state = S::path;
              --p_;
            }
          } else {
            state = S::path;
            --p_;
          }
          break;

        case S::file_slash:
          if (c == '/' || c == '\\') {
            state = S::file_host;
          } else {
            if (base_ && base_->scheme_ == "file") {
              u_.host_ = base_->host_;
              if (!starts_with_drive_letter(rest_from_here()) && !base_->path_.empty() &&
                  is_normalized_drive_letter(base_->path_[0]))
                u_.path_.push_back(base_->path_[0]);
            }
            state = S::path;
            --p_;
          }
          break;

        case S::file_host:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_drive_letter(buffer)) {
              state = S::path;  // the buffer becomes the first path segment
            } else if (buffer.empty()) {
              u_.host_ = "";
              state = S::path_start;
            } else {
              std::string host = TRY(parse_host(buffer, true));
              if (host == "localhost") host.clear();
              u_.host_ = std::move(host);
              buffer.clear();
              state = S::path_start;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case S::path_start:
          if (special()) {
            state = S::path;
            if (c != '/' && c != '\\') --p_;
          } else if (!start_query_or_fragment(c) && c != kEof) {
            state = S::path;
            if (c != '/') --p_;
          }
          break;

        case S::path:
          if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (special() && c == '\\');
            // A dot segment at the end leaves an empty segment behind, which keeps the trailing
            // slash: "/a/b/.." becomes "/a/". Followed by a slash, "." adds nothing and ".." only
            // removes.
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) u_.path_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              u_.path_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              // Only the first segment of a file URL can be a drive; "C|" is stored as "C:", the
              // form shorten_path recognises.
              if (u_.scheme_ == "file" && u_.path_.empty() && is_drive_letter(buffer)) buffer[1] = ':';
              u_.path_.push_back(buffer);
            }
            buffer.clear();
            start_query_or_fragment(c);
          } else {
            const char ch = static_cast<char>(c);
            percent_encode_append(buffer, std::string_view(&ch, 1), EncodeSet::path);
          }
          break;

        case S::opaque_path:
          if (start_query_or_fragment(c)) break;
          if (c == ' ') {
            // A space right before the query or fragment would be lost when
            // the URL is serialised and parsed again, so it is encoded.
            u_.opaque_ += (remaining_starts_with('?') || remaining_starts_with('#')) ? "%20" : " ";
          } else if (c != kEof) {
            const char ch = static_cast<char>(c);
            percent_encode_append(u_.opaque_, std::string_view(&ch, 1), EncodeSet::c0_control);
          }
          break;

        case S::query:
          if (c == '#' || c == kEof) {
            // Encoded in one go at the end of the query. The scheme picks the set, so an
            // apostrophe becomes "%27" only in special URLs; '%' is in neither set, so existing
            // escapes survive.
            percent_encode_append(*u_.query_, buffer, special() ? EncodeSet::special_query : EncodeSet::query);
            buffer.clear();
            if (c == '#') {
              u_.fragment_ = "";
              state = S::fragment;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case S::fragment:
          if (c != kEof) {
            const char ch = static_cast<char>(c);
            percent_encode_append(*u_.fragment_, std::string_view(&ch, 1), EncodeSet::fragment);
          }
          break;
      }
      // Tested after the switch, so the state has already handled kEof. A state that needs another
      // one to see the end as well has moved p_ back below size.
      if (p_ >= size) break;
    }
    u_.reserialize();
    return std::move(u_);
  }

 private:
  bool special() const { return is_special_scheme(u_.scheme_); }
  bool remaining_starts_with(char ch) const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() && in_[next] == ch;
  }
  std::string_view rest_from_here() const {
    const auto at = static_cast<std::size_t>(p_);
    return at < in_.size() ? std::string_view(in_).substr(at) : std::string_view();
  }
  void copy_authority_from_base() {
    u_.username_ = base_->username_;
    u_.password_ = base_->password_;
    u_.host_ = base_->host_;
    u_.port_ = base_->port_;
  }
  void shorten_path() {
    if (u_.scheme_ == "file" && u_.path_.size() == 1 && is_normalized_drive_letter(u_.path_[0])) return;
    if (!u_.path_.empty()) u_.path_.pop_back();
  }

  std::string in_;
  // Not owned, and null when there is no base; it must stay valid until run() returns.
  const Url* base_;
  // Signed, because stepping back from the first byte makes it -1 for a moment.
  std::ptrdiff_t p_ = 0;
  Url u_;
};

Result<Url> Url::parse(std::string_view input, const Url* base) { return Parser(prepare_input(input), base).run(); }

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  // The base is parsed without a base of its own, so a relative one is an error. It lives in b
  // until the parse below has finished.
  auto b = parse(base);
  if (!b) return fail(b.error().context("invalid base URL"));
  return parse(input, &*b);
}

std::string Url::host() const {
  if (!host_) return {};
  return port_ ? *host_ + ':' + std::to_string(*port_) : *host_;
}

const std::string& Url::hostname() const {
  static const std::string empty;
  return host_ ? *host_ : empty;
}

std::optional<std::uint16_t> Url::port_or_default() const { return port_ ? port_ : default_port(scheme_); }

std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  // The slash goes in front of each segment, so a last empty segment shows as a trailing slash and
  // no segments give an empty string.
  for (const auto& seg : path_) {
    out += '/';
    out += seg;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    // The inner scheme has to be http or https, so the recursion stops after one level.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (default_port(scheme_)) return scheme_ + "://" + host();
  return "null";
}

void Url::set_query(std::optional<std::string> query) {
  // An empty string is kept as a query and leaves a bare "?" in href(), unlike nullopt.
  query_ = std::move(query);
  reserialize();
}

void Url::reserialize() {
  std::string out = scheme_ + ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query_) out += '?' + *query_;
  if (fragment_) out += '#' + *fragment_;
  href_ = std::move(out);
}

}  // namespace platform::url
