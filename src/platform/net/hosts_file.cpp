#include "platform/net/hosts_file.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace platform::net {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool read_text(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = std::move(text).str();
  return true;
}

}  // namespace

bool hosts_file_first(const std::string& nsswitch_text) {
  std::istringstream lines(nsswitch_text);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "hosts:") continue;
    // The first source; an action in brackets belongs to the source before it.
    while (words >> word)
      if (word.front() != '[') return word == "files";
    return false;
  }
  // Without a hosts line the system's default asks the DNS first.
  return false;
}

HostsFile::HostsFile(std::string hosts_path, std::string nsswitch_path)
    : hosts_path_(std::move(hosts_path)),
      nsswitch_path_(std::move(nsswitch_path)),
      watch_({hosts_path_, nsswitch_path_}) {
  load();
}

void HostsFile::load() {
  std::string nsswitch;
  files_first_ = read_text(nsswitch_path_, nsswitch) && hosts_file_first(nsswitch);
  names_.clear();
  std::string text;
  if (!files_first_ || !read_text(hosts_path_, text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    if (!(words >> word)) continue;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(word, ec);
    if (ec) continue;
    while (words >> word) names_[lower(word)].push_back(address);
  }
}

std::optional<Endpoints> HostsFile::lookup(const std::string& host, std::uint16_t port) {
  std::lock_guard lock(mu_);
  if (watch_.changed()) load();
  auto it = names_.find(lower(host));
  if (it == names_.end()) return std::nullopt;
  Endpoints out;
  for (const auto& a : it->second) out.emplace_back(a, port);
  return out;
}

}  // namespace platform::net
