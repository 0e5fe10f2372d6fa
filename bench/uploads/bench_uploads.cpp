// A large asset upload against `curl -F file=@...` to the same loopback sink,
// a child process that reads each request to its end and answers 200. Prints
// both wall times, their ratio (ours / curl) and this process's peak memory,
// which stays far below the file's size because the file is streamed.
//
//   bench_uploads [MB]     default: 1024
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/bench_files.hpp"
#include "host/uploads.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// Serves `requests` requests one after another, each read to its announced end.
[[noreturn]] void sink(int listener, int requests) {
  static char buf[1 << 16];
  for (int i = 0; i < requests; ++i) {
    int c = ::accept(listener, nullptr, nullptr);
    std::string head;
    // The head can arrive in several pieces, so reading goes on until its closing blank line is
    // in. The last piece may already hold the start of the body.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) ::_exit(1);
      head.append(buf, static_cast<std::size_t>(n));
    }
    auto at = head.find("Content-Length: ");
    if (at == std::string::npos) at = head.find("content-length: ");
    if (at == std::string::npos) ::_exit(1);
    // Body bytes that came with the head are taken off the announced length. With a head of 180
    // bytes before the blank line and 1184 bytes read, 1184 - 180 - 4 = 1000 are already in. The
    // 16 is the length of "Content-Length: ".
    std::uint64_t left = std::stoull(head.substr(at + 16)) - (head.size() - head.find("\r\n\r\n") - 4);
    // curl may hold a large body back until this interim answer comes, and its wait would count in
    // the measured time.
    if (head.find("100-continue") != std::string::npos) {
      const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
      if (::write(c, cont, sizeof cont - 1) < 0) ::_exit(1);
    }
    while (left > 0) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) ::_exit(1);
      left -= static_cast<std::uint64_t>(n);
    }
    // The announced 11 is the exact size of the JSON body and has to change with it.
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"url\":\"u\"}";
    if (::write(c, reply, sizeof reply - 1) < 0) ::_exit(1);
    ::close(c);
  }
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 1024;
  if (argc > 1 && !bench::parse_count(argv[1], mb)) {
    std::fprintf(stderr, "usage: bench_uploads [MB]\n");
    return 2;
  }
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // No port was set, so bind picks a free one and getsockname writes it back into addr for the
  // base URL below.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 1;
  // The socket listens before the fork, so a connection is queued even if the child has not
  // reached accept yet. The count of 2 covers our upload and the curl run; a further upload here
  // needs a higher count.
  pid_t child = ::fork();
  if (child == 0) sink(listener, 2);
  ::close(listener);

  auto dir = std::filesystem::temp_directory_path() / ("bench-uploads-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "upload.bin";
  {
    // Written one MiB at a time, so making the file does not raise the peak memory printed at the
    // end. The block closes the stream, which flushes it before the upload reads the file.
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < mb; ++i) out << bench::filler(1 << 20, i);
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  tarnavel::host::HostContext context{
      std::make_shared<tarnavel::app::Endpoints>(),
      [](std::string) -> platform::runtime::Task<platform::Result<void>> { co_return platform::Result<void>{}; }};
  auto t0 = Clock::now();
  auto ours = platform::runtime::block_on(
      tarnavel::host::upload_server_asset(context, base + "/servers/b/manifest", "t", "icon", file.string()));
  double ours_wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!ours) std::printf("our upload failed: %s\n", platform::error_string(ours.error()).c_str());

  std::string cmd = "curl -s -o /dev/null -F 'file=@" + file.string() + "' " + base + "/admin/servers/b/icon";
  auto t1 = Clock::now();
  // This time includes starting the shell and curl, while our side runs inside this process.
  int rc = std::system(cmd.c_str());
  double curl_wall = std::chrono::duration<double>(Clock::now() - t1).count();
  if (rc != 0) std::printf("curl failed (%d)\n", rc);
  ::waitpid(child, nullptr, 0);
  std::filesystem::remove_all(dir);

  // RUSAGE_SELF leaves out the sink and curl, which are other processes. Linux gives ru_maxrss in
  // KiB, hence the division by 1024.
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  std::printf("%zu MiB upload\n  ours %.3f s  curl %.3f s  ratio %.2f\n  peak memory of this process %.1f MiB\n", mb,
              ours_wall, curl_wall, ours_wall / curl_wall, static_cast<double>(u.ru_maxrss) / 1024.0);
  return 0;
}
