#include "platform/net/hosts_file.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>

#include <pthread.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs/file_stamp.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/timer.hpp"
#include "platform/text/case.hpp"

namespace platform::net {

namespace {

using boost::asio::ip::address;

// Memory of its own from the system, given back whole when it ends: a form
// replaced by a newer one, and the text it was made from, never stay behind
// in the allocator's pools.
class Mapping {
 public:
  Mapping() = default;
  explicit Mapping(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      size_ = 0;
    else
      data_ = static_cast<char*>(p);
  }
  Mapping(Mapping&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  Mapping& operator=(Mapping&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~Mapping() {
    if (data_) ::munmap(data_, size_);
  }
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A file's bytes as they were when read (a file written in place meanwhile
// cannot change them under the two passes below); none when it cannot be read.
std::optional<std::pair<Mapping, std::size_t>> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  Mapping bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (bytes && got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shorter now than it was: what was read
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::pair{std::move(bytes), got};
}

bool read_text(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = std::move(text).str();
  return true;
}

std::optional<address> parse_address(std::string_view word) {
  char text[64];  // longer than any address with a scope
  if (word.size() >= sizeof text) return std::nullopt;
  std::memcpy(text, word.data(), word.size());
  text[word.size()] = 0;
  boost::system::error_code ec;
  address a = boost::asio::ip::make_address(text, ec);
  if (ec) return std::nullopt;
  return a;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of each line up to a '#': the address, then its names.
template <class Line>
void each_line(std::string_view text, Line&& line) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A comment ends the line, and so does a NUL byte: the system reads a
    // line as a C string.
    row = row.substr(0, row.find_first_of(std::string_view("#\0", 2)));
    words.clear();
    std::size_t i = 0;
    while (i < row.size()) {
      while (i < row.size() && blank(row[i])) ++i;
      std::size_t start = i;
      while (i < row.size() && !blank(row[i])) ++i;
      if (i > start) words.push_back(row.substr(start, i - start));
    }
    if (words.size() >= 2) line(words);
  }
}

}  // namespace

// The compact form of one version of the file, in one mapping: the
// addresses of its lines (a run of equal ones once), an entry for each name
// (where its text is, which address it has) sorted by name and then file
// order, and the names' text, lower-cased, one after another.
struct HostsFile::Table {
  struct Entry {
    std::uint32_t name;     // offset in the names' text
    std::uint32_t length;   // of the name
    std::uint32_t address;  // index of the address; grows in file order
  };
  // An address as plain bytes, so the mapping holds it as it is.
  struct Address {
    std::array<unsigned char, 16> bytes;  // the first four of an IPv4 address
    std::uint32_t scope;
    bool v4;

    static Address of(const address& a) {
      Address out{};
      out.v4 = a.is_v4();
      if (out.v4) {
        auto b = a.to_v4().to_bytes();
        std::copy(b.begin(), b.end(), out.bytes.begin());
      } else {
        out.bytes = a.to_v6().to_bytes();
        out.scope = static_cast<std::uint32_t>(a.to_v6().scope_id());
      }
      return out;
    }
    address get() const {
      if (v4) return boost::asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]});
      return boost::asio::ip::address_v6(bytes, scope);
    }
  };

  HostsSwitch order = HostsSwitch::system;
  Mapping memory;
  std::span<Address> addresses;
  std::span<Entry> entries;
  const char* names = nullptr;

  std::string_view name_of(const Entry& e) const { return std::string_view(names + e.name, e.length); }

  static std::shared_ptr<const Table> load(const std::string& hosts_path, const std::string& nsswitch_path) {
    auto table = std::make_shared<Table>();
    std::string nsswitch;
    table->order = read_text(nsswitch_path, nsswitch) ? hosts_switch(nsswitch) : HostsSwitch::system;
    if (table->order != HostsSwitch::files_first && table->order != HostsSwitch::files_merge) return table;
    auto file = read_file(hosts_path);
    if (!file) return table;
    const std::string_view text(file->first.data(), file->second);
    // Two passes: the first counts, so that the second fills storage made
    // at its final size once.
    std::size_t name_bytes = 0, name_count = 0, address_count = 0;
    std::string_view last;
    each_line(text, [&](const std::vector<std::string_view>& words) {
      if (!parse_address(words[0])) return;
      if (words[0] != last) ++address_count, last = words[0];
      for (std::size_t w = 1; w < words.size(); ++w) name_bytes += words[w].size(), ++name_count;
    });
    if (name_bytes > UINT32_MAX || address_count > UINT32_MAX) return table;  // no hosts file is this large
    const std::size_t entries_at = address_count * sizeof(Address);
    const std::size_t names_at = entries_at + name_count * sizeof(Entry);
    table->memory = Mapping(names_at + name_bytes);
    if (!table->memory) return table;
    char* base = table->memory.data();
    auto* addresses = reinterpret_cast<Address*>(base);
    auto* entries = reinterpret_cast<Entry*>(base + entries_at);
    char* names = base + names_at;
    std::size_t a = 0, e = 0, n = 0;
    last = {};
    each_line(text, [&](const std::vector<std::string_view>& words) {
      auto parsed = parse_address(words[0]);
      if (!parsed) return;
      if (a == 0 || words[0] != last) addresses[a++] = Address::of(*parsed), last = words[0];
      for (std::size_t w = 1; w < words.size(); ++w) {
        entries[e++] = Entry{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(words[w].size()),
                             static_cast<std::uint32_t>(a - 1)};
        for (char c : words[w]) names[n++] = platform::text::ascii_lower(c);
      }
    });
    table->addresses = std::span(addresses, a);
    table->entries = std::span(entries, e);
    table->names = names;
    const Table& t = *table;
    std::sort(table->entries.begin(), table->entries.end(), [&t](const Entry& x, const Entry& y) {
      const int order = t.name_of(x).compare(t.name_of(y));
      return order != 0 ? order < 0 : x.address < y.address;
    });
    return table;
  }

  std::optional<Endpoints> find(std::string_view host, std::uint16_t port) const {
    if (order == HostsSwitch::no_service) return Endpoints{};
    if (order == HostsSwitch::system) return std::nullopt;
    auto [first, last] = std::equal_range(entries.begin(), entries.end(), host, [this](const auto& x, const auto& y) {
      if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Entry>)
        return name_of(x) < y;
      else
        return x < name_of(y);
    });
    if (first == last) return std::nullopt;
    if (order == HostsSwitch::files_merge) return Endpoints{};
    Endpoints out;
    for (auto it = first; it != last; ++it) out.emplace_back(addresses[it->address].get(), port);
    return out;
  }
};

// The form in use, and the reading of the file. Shared with the thread that
// reads it, so it outlives its HostsFile while that runs.
struct HostsFile::State : std::enable_shared_from_this<State> {
  using Clock = std::chrono::steady_clock;
  using Ready = runtime::Channel<bool>;

  State(std::string hosts, std::string nsswitch) : paths{std::move(hosts), std::move(nsswitch)} {}

  const std::array<std::string, 2> paths;  // the hosts file, the switch
  std::mutex mu;
  std::shared_ptr<const Table> table;   // null until the first read ends
  std::array<fs::FileStamp, 2> stamps;  // of the paths, taken before `table`'s read
  Clock::time_point looked;             // when the stamps were last compared
  bool reading = false;                 // a thread reads the files
  std::vector<Ready> waiting;           // told when that read ends

  std::array<fs::FileStamp, 2> stamps_now() const { return {fs::file_stamp(paths[0]), fs::file_stamp(paths[1])}; }

  // The form to answer from, and whether a read is under way that the
  // asker is to wait for (then `ready` hears when it ends). Only the first
  // asker in a second looks at the files' stamps.
  std::shared_ptr<const Table> current(std::optional<Ready>& ready) {
    std::lock_guard lock(mu);
    const auto now = Clock::now();
    if (!reading && table) {
      if (now - looked < kInterval) return table;
      looked = now;
      if (stamps_now() == stamps) return table;
    }
    if (!reading) {
      looked = now;
      reading = true;
      try {
        std::thread([self = shared_from_this()] { self->read(); }).detach();
      } catch (const std::system_error&) {
        // No thread now: this asker reads the files itself.
        reading = false;
        const auto before = stamps_now();
        table = Table::load(paths[0], paths[1]);
        stamps = before;
        return table;
      }
    }
    ready.emplace(1);
    waiting.push_back(*ready);
    return table;
  }

  std::shared_ptr<const Table> latest() {
    std::lock_guard lock(mu);
    return table;
  }

  // On a thread of its own: the stamps are taken before the read, so a file
  // changed while it is read is read again at the next look.
  void read() {
    pthread_setname_np(pthread_self(), "hosts-file");
    const auto before = stamps_now();
    auto fresh = Table::load(paths[0], paths[1]);
    std::shared_ptr<const Table> old;
    std::vector<Ready> told;
    {
      std::lock_guard lock(mu);
      old = std::exchange(table, std::move(fresh));  // freed after the lock, by its last user
      stamps = before;
      reading = false;
      told.swap(waiting);
    }
    for (auto& r : told) r.try_send(true);
  }

  static constexpr Clock::duration kInterval = std::chrono::seconds(1);
};

namespace {

// White space as the C library's isspace() knows it in the C locale.
bool is_switch_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The databases the C library knows: a line naming another is passed over,
// a line naming one of these that does not parse leaves no switch at all.
constexpr std::string_view kSwitchDatabases[] = {
    "aliases",    "ethers",   "group",    "group_compat", "gshadow",       "hosts",
    "initgroups", "netgroup", "networks", "passwd",       "passwd_compat", "protocols",
    "publickey",  "rpc",      "services", "shadow",       "shadow_compat"};

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return platform::text::iequals_ascii(word, w); });
}

// One service of a database's list, and whether its action on success is
// "merge".
struct Service {
  std::string_view name;
  bool merge_on_success = false;
};

// The services of one database's list, each optionally followed by its
// actions in brackets ("files [NOTFOUND=return] dns"), parsed as the C
// library parses them: a bracket where a service belongs ends the list; of
// several actions for one status the last counts, and "!STATUS" sets every
// status but that one. False when the list does not parse.
bool parse_services(std::string_view list, std::vector<Service>& services) {
  std::size_t i = 0;
  const auto at = [&] { return i < list.size() ? list[i] : '\0'; };
  const auto skip_space = [&] {
    while (is_switch_space(at())) ++i;
  };
  // A word up to white space or any of `stops`.
  const auto word = [&](std::string_view stops) {
    const std::size_t start = i;
    while (at() != '\0' && !is_switch_space(at()) && stops.find(at()) == std::string_view::npos) ++i;
    return list.substr(start, i - start);
  };
  for (;;) {
    skip_space();
    if (at() == '\0') return true;
    std::string_view name = word("[");
    if (name.empty()) return true;
    services.push_back(Service{name});
    skip_space();
    if (at() != '[') continue;
    do ++i;
    while (is_switch_space(at()));
    do {
      const bool negated = at() == '!';
      if (negated) ++i;
      const std::string_view status = word("=]");
      if (!one_of(status, {"SUCCESS", "UNAVAIL", "NOTFOUND", "TRYAGAIN"})) return false;
      skip_space();
      if (at() != '=') return false;
      do ++i;
      while (is_switch_space(at()));
      const std::string_view action = word("=]");
      if (!one_of(action, {"RETURN", "CONTINUE", "MERGE"})) return false;
      if (negated != platform::text::iequals_ascii(status, "SUCCESS"))
        services.back().merge_on_success = platform::text::iequals_ascii(action, "MERGE");
      skip_space();
    } while (at() != ']');
    ++i;
  }
}

}  // namespace

HostsSwitch hosts_switch(const std::string& nsswitch_text) {
  std::optional<std::vector<Service>> hosts;
  std::string_view text(nsswitch_text);
  // Line by line, each with its line feed; the library stops at the end of
  // the file, so a last line without one is never read.
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    std::string_view line = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    line = line.substr(0, line.find('\0'));
    line = line.substr(0, line.find('#'));
    std::size_t i = 0;
    while (i < line.size() && is_switch_space(line[i])) ++i;
    const std::size_t name_start = i;
    while (i < line.size() && !is_switch_space(line[i]) && line[i] != ':') ++i;
    if (i == line.size() || i == name_start) continue;
    const std::string_view name = line.substr(name_start, i - name_start);
    while (i < line.size() && (is_switch_space(line[i]) || line[i] == ':')) ++i;
    if (std::find(std::begin(kSwitchDatabases), std::end(kSwitchDatabases), name) == std::end(kSwitchDatabases))
      continue;
    std::vector<Service> services;
    // A list the library cannot parse leaves it no switch: every lookup
    // fails there, so the file is never asked first.
    if (!parse_services(line.substr(i), services)) return HostsSwitch::system;
    // Of several lines of one database the last counts.
    if (name == "hosts") hosts = std::move(services);
  }
  // Without a hosts line the library's default asks the DNS first.
  if (!hosts) return HostsSwitch::system;
  if (hosts->empty()) return HostsSwitch::no_service;
  if (hosts->front().name != "files") return HostsSwitch::system;
  return hosts->front().merge_on_success ? HostsSwitch::files_merge : HostsSwitch::files_first;
}

HostsFile::HostsFile(std::string hosts_path, std::string nsswitch_path)
    : state_(std::make_shared<State>(std::move(hosts_path), std::move(nsswitch_path))) {}

runtime::Task<std::optional<Endpoints>> HostsFile::lookup(std::string host, std::uint16_t port) {
  for (char& c : host) c = platform::text::ascii_lower(c);
  std::shared_ptr<State> state = state_;
  std::optional<State::Ready> ready;
  auto table = state->current(ready);
  if (ready) {
    if (table) {
      // A changed file being read again: its new form, unless the read
      // takes longer than the bound; then the form before it.
      using namespace boost::asio::experimental::awaitable_operators;
      auto either = ready->receive() || runtime::sleep_for(kWaitForRead);
      co_await std::move(either);
    } else {
      // The first read: no form before it could answer.
      auto receive = ready->receive();
      co_await std::move(receive);
    }
    table = state->latest();
  }
  if (!table) co_return std::nullopt;
  co_return table->find(host, port);
}

}  // namespace platform::net
