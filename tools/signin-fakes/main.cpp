// signin-fakes: the loopback fakes of the three sign-in services for driving
// the real sign-in commands from a script.
//
//   signin-fakes ENDPOINTS_FILE [--pending N] [--clock-ahead SECONDS]
//                [--code-status N] [--verification-uri URI]
//                [--verification-uri-complete URI] [--expires-in SECONDS]
//
// Starts the Microsoft account, Xbox Live and game-services fakes on
// 127.0.0.1 (plain HTTP), writes an endpoints JSON file pointing the sign-in
// hosts and relying parties at them, prints "ready" and serves until standard input closes. The
// device-code poll is answered "authorization_pending" N times (default 1),
// then with a token. With --clock-ahead the fakes' clock runs SECONDS ahead
// of the local one (the sign-in root page is dated by it, and Xbox Live
// refuses signatures more than five minutes off it). The device-code options
// change that answer: its HTTP status (an error status answers an error
// body), its two links and its lifetime. On exit it prints one
// "NAME COUNT" line per counter.
#include "fakes/signin_fakes.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fputs(
      "usage: signin-fakes ENDPOINTS_FILE [--pending N] [--clock-ahead SECONDS] [--code-status N]\n"
      "       [--verification-uri URI] [--verification-uri-complete URI] [--expires-in SECONDS]\n",
      stderr);
  return 2;
}

// Relying parties of the fake services; the Xbox Live fake refuses others.
constexpr const char* kDeviceParty = "http://auth.xbox.fake.example";
constexpr const char* kSisuParty = "rp://game.fake.example/";

std::string endpoints_json(const fakes::FakeMicrosoftAccount& msa, const fakes::FakeXboxLive& xbox,
                           const fakes::FakeGameServices& game) {
  const std::string m = msa.base(), x = xbox.base(), g = game.base();
  return "{\n"
         "  \"microsoftAccount\": \"" +
         m +
         "\",\n"
         "  \"microsoftIdentity\": \"" +
         m +
         "\",\n"
         "  \"xboxDeviceAuth\": \"" +
         x +
         "\",\n"
         "  \"xboxSisu\": \"" +
         x +
         "\",\n"
         "  \"xboxTitleAuth\": \"" +
         x +
         "\",\n"
         "  \"xboxXsts\": \"" +
         x +
         "\",\n"
         "  \"gameServices\": \"" +
         g +
         "\",\n"
         "  \"xboxRelyingParty\": \"" +
         kDeviceParty +
         "\",\n"
         "  \"gameServicesRelyingParty\": \"" +
         kSisuParty +
         "\",\n"
         "  \"familySettingsPage\": \"" +
         m +
         "/family/\",\n"
         "  \"xboxLivePage\": \"" +
         x +
         "/live\",\n"
         "  \"gameWebsite\": \"" +
         g +
         "\"\n"
         "}\n";
}

struct DeviceCodeOptions {
  long status = 200;
  std::string uri = "https://www.microsoft.com/link";
  std::optional<std::string> complete;
  long expires_in = 900;
};

fakes::Reply device_code_reply(const DeviceCodeOptions& o) {
  namespace json = platform::json;
  fakes::Reply reply;
  reply.status = static_cast<int>(o.status);
  reply.headers = {{"Content-Type", "application/json"}};
  if (o.status >= 300) {
    reply.body = json::write(json::Value(json::Object{{"error", json::Value("temporarily_unavailable")}}));
    return reply;
  }
  json::Object body{
      {"user_code", json::Value("UC")}, {"device_code", json::Value("DC")}, {"verification_uri", json::Value(o.uri)}};
  if (o.complete) body.push_back("verification_uri_complete", json::Value(*o.complete));
  body.push_back("expires_in", json::Value(static_cast<std::int64_t>(o.expires_in)));
  body.push_back("interval", json::Value(static_cast<std::int64_t>(1)));
  reply.body = json::write(json::Value(std::move(body)));
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string path = argv[1];
  long pending = 1;
  long ahead = 0;
  DeviceCodeOptions code;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--pending" && i + 1 < argc) {
      pending = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || pending < 0 || pending > 100) return usage();
    } else if (arg == "--clock-ahead" && i + 1 < argc) {
      ahead = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || ahead < -86400 * 365 || ahead > 86400 * 365) return usage();
    } else if (arg == "--code-status" && i + 1 < argc) {
      code.status = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || code.status < 100 || code.status > 599) return usage();
    } else if (arg == "--expires-in" && i + 1 < argc) {
      code.expires_in = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || code.expires_in < 0 || code.expires_in > 86400) return usage();
    } else if (arg == "--verification-uri" && i + 1 < argc) {
      code.uri = argv[++i];
    } else if (arg == "--verification-uri-complete" && i + 1 < argc) {
      code.complete = argv[++i];
    } else {
      return usage();
    }
  }

  fakes::FakeMicrosoftAccount msa;
  fakes::FakeXboxLive xbox;
  fakes::FakeGameServices game;
  std::vector<fakes::Reply> polls(static_cast<std::size_t>(pending), fakes::FakeMicrosoftAccount::pending());
  polls.push_back(fakes::FakeMicrosoftAccount::token("msa-access", "msa-refresh-1", 3600));
  msa.set_poll_answers(std::move(polls));
  msa.set_device_code(device_code_reply(code));
  msa.set_clock_offset(ahead);
  xbox.set_clock_offset(ahead);
  xbox.expect_relying_parties(kDeviceParty, kSisuParty);

  {
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << endpoints_json(msa, xbox, game);
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "signin-fakes: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
  }

  std::printf("msa.device_code %zu\n", msa.device_code_requests());
  std::printf("msa.poll %zu\n", msa.poll_requests());
  std::printf("msa.refresh %zu\n", msa.refresh_requests());
  std::printf("msa.other_grant %zu\n", msa.other_grant_requests());
  std::printf("msa.root %zu\n", msa.root_requests());
  std::printf("msa.total %zu\n", msa.total_requests());
  std::printf("xbox.device %zu\n", xbox.device_requests());
  std::printf("xbox.authorize %zu\n", xbox.authorize_requests());
  std::printf("xbox.verified %zu\n", xbox.verified_requests());
  std::printf("xbox.rejected %zu\n", xbox.rejected_requests());
  std::printf("xbox.wrong_party %zu\n", xbox.wrong_party_requests());
  std::printf("xbox.total %zu\n", xbox.total_requests());
  std::printf("game.login %zu\n", game.login_requests());
  std::printf("game.profile %zu\n", game.profile_requests());
  std::printf("game.total %zu\n", game.total_requests());
  std::fflush(stdout);
  return 0;
}
