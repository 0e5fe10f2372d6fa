#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/test_ca.hpp"
#include "platform/fs/temp_dir.hpp"
#include "platform/http/client.hpp"
#include "platform/process/child.hpp"

namespace platform::http {
namespace {

// A line of a child's output, read on this thread.
std::string first_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// An HTTP/2 server that sends GOAWAY after every answer: requests sent one
// after another each go out on a connection that may be going away as they
// do, and each gets its answer (one the server never saw is sent again on
// a new connection).
TEST(ClientHttp2, EveryRequestSurvivesAServerSendingGoawayAfterEachAnswer) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  platform::fs::testing::TempDir dir;
  const auto cert = fakes::TestCa::shared().issue({});
  std::ofstream(dir.root / "key.pem") << cert.key_pem;
  std::ofstream(dir.root / "cert.pem") << cert.cert_pem;
  process::Command cmd;
  cmd.program = "node";
  cmd.args = {std::string(TARNAVEL_SOURCE_DIR) + "/tests/platform/http/goaway_server.mjs",
              (dir.root / "key.pem").string(), (dir.root / "cert.pem").string()};
  cmd.err = process::Stdio::Inherit;
  auto server = process::spawn(cmd);
  ASSERT_TRUE(server) << server.error().message();
  auto out = server->take_stdout();
  ASSERT_TRUE(out);
  const std::string ready = first_line(out->fd());
  ASSERT_TRUE(ready.starts_with("ready ")) << ready;
  const std::string url = "https://127.0.0.1:" + ready.substr(6) + "/manifest.json";

  ClientOptions options;
  options.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  auto client = Client::create(std::move(options));
  ASSERT_TRUE(client);
  int answered = 0;
  for (int i = 0; i < 70; ++i) {
    auto got = runtime::block_on(client->send(Request::get(url)));
    if (got && got->status == 200)
      ++answered;
    else
      ADD_FAILURE() << "request " << i << ": " << (got ? std::to_string(got->status) : got.error().message());
  }
  EXPECT_EQ(answered, 70);
}

}  // namespace
}  // namespace platform::http
