/*
 * Plays the three services a sign-in talks to: the account service that hands out device codes and
 * tokens, the Xbox Live service that answers signed requests, and the game services behind a
 * bearer token. The first two keep their scripts and settings in a shared state that the route
 * handlers hold, so tests can change answers while the server runs. Xbox Live requests must pass a
 * real ES256 signature and clock check before they reach the script. Request counts come from the
 * server's record, while signature and relying party results are counted as requests are handled.
 */
#include "fakes/signin_fakes.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>

namespace fakes {
namespace {

// Answers in turn, the last one again once they run out.
class Sequence {
 public:
  explicit Sequence(std::vector<Reply> replies) : replies_(std::move(replies)) {}
  // Starts again at the first of the new answers, however many were already given.
  void reset(std::vector<Reply> replies) {
    std::lock_guard lock(m_);
    replies_ = std::move(replies);
    next_ = 0;
  }
  Reply next() {
    std::lock_guard lock(m_);
    // Must come before the index below, where size() - 1 would wrap around on an empty list.
    if (replies_.empty()) return Reply::text(500, "no scripted answer");
    // With answers A and B the calls give A, B, B and so on. The reply is copied under the lock
    // because reset() may replace the list.
    Reply r = replies_[std::min(next_, replies_.size() - 1)];
    ++next_;
    return r;
  }

 private:
  std::mutex m_;
  std::vector<Reply> replies_;
  std::size_t next_ = 0;
};

Reply json_reply(int status, std::string body) {
  Reply r = Reply::text(status, std::move(body));
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The value of `name` in an application/x-www-form-urlencoded body (not
// decoded), or empty.
std::string form_value(const std::string& body, const std::string& name) {
  std::size_t at = 0;
  // The last pair sets end to the body's size, so at becomes size + 1 and the loop ends. An empty
  // body runs once and matches nothing.
  while (at <= body.size()) {
    std::size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    std::string_view pair(body.data() + at, end - at);
    // The equals sign is part of the match, so a name that merely begins with the wanted one is
    // not taken.
    if (pair.starts_with(name + "=")) return std::string(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

// Needs the body as well as the path, because polls and refreshes are posted to the same address
// and differ only in grant_type.
std::size_t grant_count(const FakeServer& server, const std::string& grant) {
  std::size_t n = 0;
  for (const auto& seen : server.requests())
    if (seen.method == "POST" && seen.path == FakeMicrosoftAccount::kTokenPath &&
        form_value(seen.body, "grant_type") == grant)
      ++n;
  return n;
}

// claims is inserted as raw JSON and token without escaping, so token must not contain quotes or
// backslashes. The fixed far-off end date keeps the token from expiring in a test.
std::string xbl_token_json(const std::string& token, const std::string& claims) {
  return R"({"IssueInstant":"2000-01-01T00:00:00Z","NotAfter":"2999-01-01T00:00:00Z","Token":")" + token +
         R"(","DisplayClaims":)" + claims + "}";
}

// Standard or URL-safe Base64, padded or not; nullopt when malformed.
std::optional<std::string> base64_decode(std::string text) {
  // EVP_DecodeBlock reads only the standard alphabet and whole groups of four, so the text is
  // converted and padded first.
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text.push_back('=');
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts padding as zero octets, so one is taken off per equals sign. A 32-octet
  // coordinate is 43 characters, padded to 44; it decodes to 33, and dropping one gives 32.
  std::size_t size = static_cast<std::size_t>(n);
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

// The string value of `"name":"..."` inside a flat JSON object, or nullopt.
std::optional<std::string> string_member(const std::string& object, const std::string& name) {
  const std::string key = "\"" + name + "\"";
  // Only the first occurrence of the quoted name is tried. If no colon and string follow it, the
  // result is nullopt.
  std::size_t at = object.find(key);
  if (at == std::string::npos) return std::nullopt;
  at = object.find_first_not_of(" \t\r\n", at + key.size());
  if (at == std::string::npos || object[at] != ':') return std::nullopt;
  at = object.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || object[at] != '"') return std::nullopt;
  // Escapes are not interpreted: the value ends at the next quote. That is enough for the key
  // members and relying parties looked up here.
  const std::size_t end = object.find('"', at + 1);
  if (end == std::string::npos) return std::nullopt;
  return object.substr(at + 1, end - at - 1);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Builds the key from an uncompressed point: the octet 4, then x, then y, 65 octets in all. The
// caller has to check that both are 32 octets long. A null result means OpenSSL did not accept the
// key.
Pkey p256_public_key(const std::string& x, const std::string& y) {
  std::string point = "\x04" + x + y;
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = nullptr;
  EVP_PKEY* key = nullptr;
  // The builder keeps a pointer to point's bytes until the parameters are made, so point must
  // outlive this chain. Each step runs only if the one before it worked; what was not created
  // stays null, which the free calls below accept.
  if (build && OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
      OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) &&
      (params = OSSL_PARAM_BLD_to_param(build)) && (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)) &&
      EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return Pkey(key);
}

// r and s (32 octets each) as a DER ECDSA-Sig-Value.
std::string der_signature(std::string_view r, std::string_view s) {
  // The signature header carries r and s side by side, but OpenSSL's verify call expects them in
  // DER form. Any failure gives an empty string.
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (!sig) return {};
  BIGNUM* br = BN_bin2bn(reinterpret_cast<const unsigned char*>(r.data()), static_cast<int>(r.size()), nullptr);
  BIGNUM* bs = BN_bin2bn(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()), nullptr);
  std::string out;
  // On success sig owns both numbers and frees them with itself. Only when this fails are they
  // still ours to free, so freeing them on both paths would free them twice.
  if (br && bs && ECDSA_SIG_set0(sig, br, bs) == 1) {
    unsigned char* der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer, which must be released with
    // OPENSSL_free.
    const int n = i2d_ECDSA_SIG(sig, &der);
    if (n > 0) out.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
  } else {
    BN_free(br);
    BN_free(bs);
  }
  ECDSA_SIG_free(sig);
  return out;
}

bool es256_verify(EVP_PKEY* key, const std::string& der, const std::string& message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Compared with 1 because these calls may also return negative values on errors, which would
  // pass as true. The message is hashed with SHA-256 inside the call.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

// For 0 this gives "Thu, 01 Jan 1970 00:00:00 GMT". tm_mon counts from 0 and so indexes the table
// directly, while tm_year counts from 1900.
std::string http_date(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Names spelled out: strftime's %a and %b follow the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Reads the time without checking the signature; check() calls it only after verification. nullopt
// means the text is not Base64 for exactly 76 octets.
std::optional<std::int64_t> signature_unix_seconds(const std::string& signature) {
  auto raw = base64_decode(signature);
  if (!raw || raw->size() != 76) return std::nullopt;
  std::uint64_t ticks = 0;
  // Octets 4 to 11, most significant first. The cast to unsigned char stops a high octet from
  // being sign-extended over the ones already read.
  for (int i = 4; i < 12; ++i) ticks = ticks << 8 | static_cast<unsigned char>((*raw)[static_cast<std::size_t>(i)]);
  // 100-nanosecond intervals since 1601-01-01 UTC.
  constexpr std::int64_t kUnixEpochIn1601Seconds = 11'644'473'600;
  // 116444736000000000 ticks are 11644473600 seconds, which gives Unix time 0. Fractions of a
  // second are dropped.
  return static_cast<std::int64_t>(ticks / 10'000'000) - kUnixEpochIn1601Seconds;
}

// Returns the object with its braces. It ends at the first closing brace, so the key must be flat.
// When no key is found the empty result fails the member checks in verify_xbl_signature, and the
// request is refused.
std::string proof_key_of(const std::string& body) {
  std::size_t at = body.find("\"ProofKey\"");
  if (at == std::string::npos) return {};
  at = body.find('{', at);
  if (at == std::string::npos) return {};
  const std::size_t end = body.find('}', at);
  if (end == std::string::npos) return {};
  return body.substr(at, end - at + 1);
}

// Rebuilds the signed message from the request and checks it against the key sent in the body. It
// shows that the sender holds that key, not who the sender is; the timestamp's age is left to the
// caller.
bool verify_xbl_signature(const std::string& signature, const std::string& proof_key_json, const std::string& method,
                          const std::string& path, const std::string* authorization, const std::string& body) {
  // A missing member is nullopt, which is unequal to each of these strings and so fails too.
  if (string_member(proof_key_json, "kty") != "EC" || string_member(proof_key_json, "crv") != "P-256" ||
      string_member(proof_key_json, "alg") != "ES256")
    return false;
  auto x_text = string_member(proof_key_json, "x");
  auto y_text = string_member(proof_key_json, "y");
  if (!x_text || !y_text) return false;
  auto x = base64_decode(*x_text);
  auto y = base64_decode(*y_text);
  auto raw = base64_decode(signature);
  // Version (4 octets), timestamp (8), r (32), s (32).
  if (!x || !y || !raw || x->size() != 32 || y->size() != 32 || raw->size() != 76) return false;
  const std::string version = raw->substr(0, 4);
  // The explicit length is needed because the literal contains zero octets.
  if (version != std::string("\0\0\0\1", 4)) return false;
  const std::string nul(1, '\0');
  // Every field is followed by a zero octet, including an absent authorization, which leaves an
  // empty field with its terminator. The text must match what the client signed octet for octet,
  // so order and terminators cannot change.
  const std::string message = version + nul + raw->substr(4, 8) + nul + method + nul + path + nul +
                              (authorization ? *authorization : std::string()) + nul + body + nul;
  Pkey key = p256_public_key(*x, *y);
  if (!key) return false;
  // r starts at 4 + 8 = 12 and s at 12 + 32 = 44, ending at 76, the length checked above.
  const std::string der = der_signature(std::string_view(*raw).substr(12, 32), std::string_view(*raw).substr(44, 32));
  return !der.empty() && es256_verify(key.get(), der, message);
}

// --- Microsoft account ---

struct FakeMicrosoftAccount::State {
  Sequence device_code{{json_reply(200, R"({"user_code":"UC","device_code":"DC",)"
                                        R"("verification_uri":"https://www.microsoft.com/link",)"
                                        R"("expires_in":900,"interval":1})")}};
  // By default the first poll already succeeds. Tests that want waiting put pending() answers in
  // front.
  Sequence poll{{token("msa-access", "msa-refresh-1", 3600)}};
  // Different tokens from the poll's, so a test can tell a refreshed session from a fresh one.
  Sequence refresh{{token("msa-access-2", "msa-refresh-2", 7200)}};
  // Guards the date fields below; the sequences have locks of their own.
  std::mutex m;
  std::string date;  // empty: the local clock plus `offset`
  std::int64_t offset = 0;
  bool send_date = true;
};

FakeMicrosoftAccount::FakeMicrosoftAccount(ServerOptions options)
    : server_(std::move(options)), state_(std::make_shared<State>()) {
  // The handlers hold their own reference, so the state lives as long as any of them.
  auto state = state_;
  server_.route("POST", kDeviceCodePath, [state](const Seen&) { return state->device_code.next(); });
  server_.route("POST", kTokenPath, [state](const Seen& seen) {
    const std::string grant = form_value(seen.body, "grant_type");
    // Each grant has its own script, so a refresh never uses up a poll answer. An unknown grant
    // gets a 400 and advances neither.
    if (grant == "device_code") return state->poll.next();
    if (grant == "refresh_token") return state->refresh.next();
    return error("unsupported_grant_type", "The grant type is not supported.");
  });
  server_.route("GET", "/", [state](const Seen&) {
    Reply r = Reply::text(200, "<html></html>");
    std::lock_guard lock(state->m);
    // A set date is sent as it stands; otherwise the time is worked out anew for each request.
    // With send_date off the handler adds no Date header.
    if (state->send_date)
      r.headers.emplace_back("Date", state->date.empty() ? http_date(unix_now() + state->offset) : state->date);
    return r;
  });
}

FakeMicrosoftAccount::~FakeMicrosoftAccount() = default;

void FakeMicrosoftAccount::set_device_code(Reply reply) { state_->device_code.reset({std::move(reply)}); }
void FakeMicrosoftAccount::set_poll_answers(std::vector<Reply> replies) { state_->poll.reset(std::move(replies)); }
void FakeMicrosoftAccount::set_refresh_answers(std::vector<Reply> replies) {
  state_->refresh.reset(std::move(replies));
}
// An empty string turns the header off rather than sending it empty.
void FakeMicrosoftAccount::set_date(std::string http_date) {
  std::lock_guard lock(state_->m);
  state_->send_date = !http_date.empty();
  state_->date = std::move(http_date);
}

// Clears a fixed date, which would otherwise take precedence over the offset, and turns the header
// back on if set_date("") had removed it.
void FakeMicrosoftAccount::set_clock_offset(std::int64_t seconds) {
  std::lock_guard lock(state_->m);
  state_->send_date = true;
  state_->date.clear();
  state_->offset = seconds;
}

Reply FakeMicrosoftAccount::pending() {
  return error("authorization_pending", "The user has not yet completed the sign-in.");
}
Reply FakeMicrosoftAccount::slow_down() { return error("slow_down", "Poll less often."); }
// Both texts go into the JSON unescaped, so they must not contain quotes or backslashes.
Reply FakeMicrosoftAccount::error(const std::string& code, const std::string& description) {
  return json_reply(400, R"({"error":")" + code + R"(","error_description":")" + description + R"("})");
}
Reply FakeMicrosoftAccount::token(const std::string& access_token, const std::string& refresh_token, long expires_in) {
  return json_reply(200, R"({"token_type":"bearer","expires_in":)" + std::to_string(expires_in) +
                             R"(,"scope":"service::user.auth.xboxlive.com::MBI_SSL","access_token":")" + access_token +
                             R"(","refresh_token":")" + refresh_token + R"(","user_id":"u"})");
}

std::size_t FakeMicrosoftAccount::device_code_requests() const { return server_.count("POST", kDeviceCodePath); }
std::size_t FakeMicrosoftAccount::poll_requests() const { return grant_count(server_, "device_code"); }
std::size_t FakeMicrosoftAccount::refresh_requests() const { return grant_count(server_, "refresh_token"); }
// Whatever remains of the token posts after the two known grants, including bodies without a
// grant_type.
std::size_t FakeMicrosoftAccount::other_grant_requests() const {
  return server_.count("POST", kTokenPath) - poll_requests() - refresh_requests();
}
std::size_t FakeMicrosoftAccount::root_requests() const { return server_.count("GET", "/"); }
std::size_t FakeMicrosoftAccount::total_requests() const { return server_.requests().size(); }

// --- Xbox Live ---

struct FakeXboxLive::State {
  Sequence device{{device_token()}};
  Sequence authorize{{sisu_tokens()}};
  std::mutex m;
  std::size_t verified = 0;
  std::size_t rejected = 0;
  std::int64_t offset = 0;
  // nullopt means the relying party is not checked.
  std::optional<std::string> device_party, sisu_party;
  std::size_t wrong_party = 0;

  // Whether the body names the expected relying party (when one is set).
  bool party_ok(const Seen& seen, const std::optional<std::string>& expected) {
    std::lock_guard lock(m);
    // A body without a RelyingParty compares unequal and counts as wrong.
    if (!expected || string_member(seen.body, "RelyingParty") == *expected) return true;
    ++wrong_party;
    return false;
  }

  // The signature is checked first (401), then the relying party (400), and only then is a
  // scripted answer taken. A refused request therefore leaves the script where it was.
  Reply answer(const Seen& seen, Sequence& answers, bool device) {
    if (!check(seen)) return Reply::text(401, "");
    std::optional<std::string> expected;
    {
      // Copied in a scope of its own because party_ok() locks m again and would deadlock if it
      // were still held.
      std::lock_guard lock(m);
      expected = device ? device_party : sisu_party;
    }
    if (!party_ok(seen, expected)) return Reply::text(400, "");
    return answers.next();
  }

  bool check(const Seen& seen) {
    const auto signature = seen.header("Signature");
    const auto authorization = seen.header("Authorization");
    // Verification runs before the lock is taken, so slow cryptography does not block other
    // requests.
    bool ok = signature && verify_xbl_signature(*signature, proof_key_of(seen.body), seen.method, seen.path,
                                                authorization ? &*authorization : nullptr, seen.body);
    std::lock_guard lock(m);
    if (ok) {
      const auto signed_at = signature_unix_seconds(*signature);
      const std::int64_t clock = unix_now() + offset;
      // Both ends of the window are allowed: a signature exactly kClockSkewSeconds old still
      // passes.
      ok = signed_at && *signed_at >= clock - kClockSkewSeconds && *signed_at <= clock + kClockSkewSeconds;
    }
    // Each call raises exactly one of the two counters. A request later refused for its relying
    // party has already counted as verified.
    ++(ok ? verified : rejected);
    return ok;
  }
};

FakeXboxLive::FakeXboxLive(ServerOptions options) : server_(std::move(options)), state_(std::make_shared<State>()) {
  auto state = state_;
  server_.route("POST", kDevicePath,
                [state](const Seen& seen) { return state->answer(seen, state->device, /*device=*/true); });
  server_.route("POST", kAuthorizePath,
                [state](const Seen& seen) { return state->answer(seen, state->authorize, /*device=*/false); });
}

FakeXboxLive::~FakeXboxLive() = default;

// Moves the fake's clock, not the client's. Once the shift exceeds kClockSkewSeconds, requests
// signed with the local time are answered 401.
void FakeXboxLive::set_clock_offset(std::int64_t seconds) {
  std::lock_guard lock(state_->m);
  state_->offset = seconds;
}

// Sets both expectations at once; from then on the check applies to both routes.
void FakeXboxLive::expect_relying_parties(std::string device, std::string sisu) {
  std::lock_guard lock(state_->m);
  state_->device_party = std::move(device);
  state_->sisu_party = std::move(sisu);
}

void FakeXboxLive::set_device_answers(std::vector<Reply> replies) { state_->device.reset(std::move(replies)); }
void FakeXboxLive::set_authorize_answers(std::vector<Reply> replies) { state_->authorize.reset(std::move(replies)); }

Reply FakeXboxLive::device_token(const std::string& token) {
  return json_reply(200, xbl_token_json(token, R"({"xdi":{"did":"F000000000000000","dcs":"0"}})"));
}

// The user and authorization tokens carry the same user hash. xsts becomes the authorization
// token's value, while the device, title and user tokens are fixed.
Reply FakeXboxLive::sisu_tokens(const std::string& user_hash, const std::string& xsts) {
  const std::string user = R"({"xui":[{"uhs":")" + user_hash + R"("}]})";
  return json_reply(200, R"({"DeviceToken":"device-token","TitleToken":)" +
                             xbl_token_json("title-token", R"({"xti":{"tid":"1"}})") + R"(,"UserToken":)" +
                             xbl_token_json("user-token", user) + R"(,"AuthorizationToken":)" +
                             xbl_token_json(xsts, user) + R"(,"WebPage":"","Sandbox":"RETAIL"})");
}

// Puts the error code in a header with an empty body; xerr_body() carries it as a JSON member
// instead, so tests can cover both places.
Reply FakeXboxLive::xerr_header(int status, unsigned long code) {
  Reply r = Reply::text(status, "");
  r.headers.emplace_back("X-Err", std::to_string(code));
  return r;
}

Reply FakeXboxLive::xerr_body(int status, unsigned long code) {
  return json_reply(status, R"({"Identity":"0","XErr":)" + std::to_string(code) + R"(,"Message":"","Redirect":""})");
}

std::size_t FakeXboxLive::device_requests() const { return server_.count("POST", kDevicePath); }
std::size_t FakeXboxLive::authorize_requests() const { return server_.count("POST", kAuthorizePath); }
std::size_t FakeXboxLive::verified_requests() const {
  std::lock_guard lock(state_->m);
  return state_->verified;
}
std::size_t FakeXboxLive::rejected_requests() const {
  std::lock_guard lock(state_->m);
  return state_->rejected;
}
std::size_t FakeXboxLive::wrong_party_requests() const {
  std::lock_guard lock(state_->m);
  return state_->wrong_party;
}
std::size_t FakeXboxLive::total_requests() const { return server_.requests().size(); }

// --- Game services ---

FakeGameServices::FakeGameServices(ServerOptions options) : server_(std::move(options)) {
  set_login(json_reply(200, R"({"username":"u","roles":[],"access_token":"GT","token_type":"Bearer",)"
                            R"("expires_in":86400})"));
  set_profile(json_reply(200, R"({"id":"0f8fad5bd9cb469fa16570867728950e","name":"Steve","skins":[],"capes":[]})"));
}

void FakeGameServices::set_login(Reply reply) { server_.route("POST", kLoginPath, std::move(reply)); }

void FakeGameServices::set_profile(Reply reply) {
  // The reply is wrapped in a handler so the bearer check applies to whatever profile answer a
  // test sets.
  server_.route("GET", kProfilePath, [reply = std::move(reply)](const Seen& seen) {
    // Fixed to the default login's access_token. A test that makes set_login() hand out another
    // token gets 401 here.
    if (seen.header("Authorization") != "Bearer GT") return Reply::text(401, "");
    return reply;
  });
}

// Goes through set_profile(), so the 404 is seen only with the right bearer; other requests still
// get 401.
void FakeGameServices::set_no_profile() {
  set_profile(json_reply(404, R"({"path":"/minecraft/profile","errorType":"NOT_FOUND","error":"NOT_FOUND",)"
                              R"("errorMessage":"The server has not found anything matching the request URI"})"));
}

std::size_t FakeGameServices::login_requests() const { return server_.count("POST", kLoginPath); }
// Requests refused with 401 count as well.
std::size_t FakeGameServices::profile_requests() const { return server_.count("GET", kProfilePath); }
std::size_t FakeGameServices::total_requests() const { return server_.requests().size(); }

}  // namespace fakes
