// signin-fakes: the loopback fakes of the three sign-in services for driving
// the real sign-in commands from a script.
//
//   signin-fakes ENDPOINTS_FILE [--pending N] [--clock-ahead SECONDS]
//
// Starts the Microsoft account, Xbox Live and game-services fakes on
// 127.0.0.1 (plain HTTP), writes an endpoints JSON file pointing the sign-in
// hosts and relying parties at them, prints "ready" and serves until standard input closes. The
// device-code poll is answered "authorization_pending" N times (default 1),
// then with a token. With --clock-ahead the fakes' clock runs SECONDS ahead
// of the local one (the sign-in root page is dated by it, and Xbox Live
// refuses signatures more than five minutes off it). On exit it prints one
// "NAME COUNT" line per counter.
#include "fakes/signin_fakes.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fputs("usage: signin-fakes ENDPOINTS_FILE [--pending N] [--clock-ahead SECONDS]\n", stderr);
  return 2;
}

// Relying parties of the fake services; the Xbox Live fake refuses others.
constexpr const char* kDeviceParty = "http://auth.xbox.fake.example";
constexpr const char* kSisuParty = "rp://game.fake.example/";

std::string endpoints_json(const fakes::FakeMicrosoftAccount& msa, const fakes::FakeXboxLive& xbox,
                           const fakes::FakeGameServices& game) {
  const std::string m = msa.base(), x = xbox.base(), g = game.base();
  return "{\n"
         "  \"microsoftAccount\": \"" + m + "\",\n"
         "  \"microsoftIdentity\": \"" + m + "\",\n"
         "  \"xboxDeviceAuth\": \"" + x + "\",\n"
         "  \"xboxSisu\": \"" + x + "\",\n"
         "  \"xboxTitleAuth\": \"" + x + "\",\n"
         "  \"xboxXsts\": \"" + x + "\",\n"
         "  \"gameServices\": \"" + g + "\",\n"
         "  \"xboxRelyingParty\": \"" + kDeviceParty + "\",\n"
         "  \"gameServicesRelyingParty\": \"" + kSisuParty + "\",\n"
         "  \"familySettingsPage\": \"" + m + "/family/\",\n"
         "  \"xboxLivePage\": \"" + x + "/live\",\n"
         "  \"gameWebsite\": \"" + g + "\"\n"
         "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string path = argv[1];
  long pending = 1;
  long ahead = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--pending" && i + 1 < argc) {
      pending = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || pending < 0 || pending > 100) return usage();
    } else if (arg == "--clock-ahead" && i + 1 < argc) {
      ahead = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || ahead < -86400 * 365 || ahead > 86400 * 365) return usage();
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
