// Loopback fakes of the three sign-in services, each on its own FakeServer:
// the Microsoft account service (device code, token endpoint for both
// grants, a root page whose Date header the clock offset is read from), Xbox
// Live (device authentication and SISU authorization, every request's
// Signature header verified against the ProofKey in its body) and the game
// services (login and profile). Answers are scripted; each fake counts what
// it saw.
#pragma once

#include "fakes/fake_server.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class FakeMicrosoftAccount {
 public:
  static constexpr const char* kDeviceCodePath = "/oauth20_connect.srf";
  static constexpr const char* kTokenPath = "/oauth20_token.srf";

  // Answers a device code "DC" / user code "UC" (900 s, interval 1), a
  // token on the first device-code poll, a fresh token pair on refresh and
  // a root page dated now.
  explicit FakeMicrosoftAccount(ServerOptions options = {});
  ~FakeMicrosoftAccount();

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }

  void set_device_code(Reply reply);
  // Answers of the device-code grant in turn, the last one again once they
  // run out.
  void set_poll_answers(std::vector<Reply> replies);
  // Answers of the refresh grant in turn, likewise.
  void set_refresh_answers(std::vector<Reply> replies);
  // The Date header of the root page (an HTTP date); empty sends none.
  void set_date(std::string http_date);
  // The root page is dated the local clock plus `seconds`, at each request.
  void set_clock_offset(std::int64_t seconds);

  // Token-endpoint answers.
  static Reply pending();
  static Reply slow_down();
  static Reply error(const std::string& code, const std::string& description);
  static Reply token(const std::string& access_token, const std::string& refresh_token, long expires_in);

  std::size_t device_code_requests() const;
  std::size_t poll_requests() const;
  std::size_t refresh_requests() const;
  // Token requests of neither grant.
  std::size_t other_grant_requests() const;
  std::size_t root_requests() const;
  std::size_t total_requests() const;

 private:
  struct State;
  FakeServer server_;
  std::shared_ptr<State> state_;
};

class FakeXboxLive {
 public:
  static constexpr const char* kDevicePath = "/device/authenticate";
  static constexpr const char* kAuthorizePath = "/authorize";

  // Answers a device token and a SISU answer for the user hash "UH" to every
  // correctly signed request; a request whose signature does not verify, or
  // whose signature time is more than kClockSkewSeconds off the fake's
  // clock, gets 401 with no body.
  explicit FakeXboxLive(ServerOptions options = {});
  ~FakeXboxLive();

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }

  static constexpr std::int64_t kClockSkewSeconds = 300;
  // The fake's clock: the local one plus `seconds`.
  void set_clock_offset(std::int64_t seconds);

  // Relying parties the device and SISU bodies must name; a body naming
  // another gets 400 with no body. Unchecked until set.
  void expect_relying_parties(std::string device, std::string sisu);

  // Answers for correctly signed requests, in turn, the last one again.
  void set_device_answers(std::vector<Reply> replies);
  void set_authorize_answers(std::vector<Reply> replies);

  static Reply device_token(const std::string& token = "device-token");
  static Reply sisu_tokens(const std::string& user_hash = "UH", const std::string& xsts = "xsts-token");
  // An error carried by an X-Err header (decimal), with an empty body.
  static Reply xerr_header(int status, unsigned long code);
  // An error carried by a {"XErr":code} body.
  static Reply xerr_body(int status, unsigned long code);

  std::size_t device_requests() const;
  std::size_t authorize_requests() const;
  std::size_t verified_requests() const;
  std::size_t rejected_requests() const;
  // Correctly signed requests naming an unexpected relying party.
  std::size_t wrong_party_requests() const;
  std::size_t total_requests() const;

 private:
  struct State;
  FakeServer server_;
  std::shared_ptr<State> state_;
};

class FakeGameServices {
 public:
  static constexpr const char* kLoginPath = "/launcher/login";
  static constexpr const char* kProfilePath = "/minecraft/profile";

  // Answers the game token "GT" for any login and the profile "Steve"
  // (0f8fad5b-d9cb-469f-a165-70867728950e) to "Bearer GT".
  explicit FakeGameServices(ServerOptions options = {});

  FakeServer& server() { return server_; }
  std::string base() const { return server_.base(); }

  void set_login(Reply reply);
  void set_profile(Reply reply);
  // The profile endpoint answers 404: the account owns no game profile.
  void set_no_profile();

  std::size_t login_requests() const;
  std::size_t profile_requests() const;
  std::size_t total_requests() const;

 private:
  FakeServer server_;
};

// Whether `signature` (the Signature header) is a valid ES256 signature of
// the request by the public key of the JWK object `proof_key_json`.
bool verify_xbl_signature(const std::string& signature, const std::string& proof_key_json, const std::string& method,
                          const std::string& path, const std::string* authorization, const std::string& body);

// The Unix seconds of a Signature header's timestamp, or nullopt when it is
// malformed.
std::optional<std::int64_t> signature_unix_seconds(const std::string& signature);

// "Tue, 15 Nov 1994 08:12:31 GMT" for the given Unix seconds.
std::string http_date(std::int64_t unix_seconds);

// The "ProofKey" object of a request body as JSON text, or empty.
std::string proof_key_of(const std::string& body);

}  // namespace fakes
