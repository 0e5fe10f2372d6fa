// Reads cases whose expected results a reference URL implementation wrote,
// runs our parser and form codec on the same inputs and prints every
// difference. Exit status 1 when anything differs.
//
// One case per line, fields separated by tabs, each field the hex form of
// its UTF-8 bytes ("-" for an absent base):
//   U input base ok|fail [href origin protocol username password host hostname port pathname search hash]
//   F input serialised name1 value1 name2 value2 ...   (form parsing)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/form.hpp"
#include "platform/url/url.hpp"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::optional<std::string> unhex(const std::string& h) {
  if (h == "-") return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

std::string show(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* const kComponents[] = {"href",     "origin", "protocol", "username", "password", "host",
                                   "hostname", "port",   "pathname", "search",   "hash"};

std::vector<std::string> components(const platform::url::Url& u) {
  return {u.href(),     u.origin(), u.protocol(), u.username(), u.password(), u.host(),
          u.hostname(), u.port(),   u.pathname(), u.search(),   u.hash()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_diff_tool CASES\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::size_t cases = 0, differences = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto f = split_tabs(line);
    ++cases;
    auto report = [&](const std::string& what) {
      if (++differences <= 200) std::cout << what << "\n";
    };
    if (f[0] == "U" && f.size() >= 4) {
      const std::string input = *unhex(f[1]);
      const auto base = unhex(f[2]);
      auto got = base ? platform::url::Url::parse(input, *base) : platform::url::Url::parse(input);
      const std::string where = "input " + show(input) + (base ? " base " + show(*base) : std::string());
      if (f[3] == "fail") {
        if (got) report(where + ": expected failure, got " + show(got->href()));
        continue;
      }
      if (!got) {
        report(where + ": expected " + show(*unhex(f[4])) + ", got failure: " + platform::error_string(got.error()));
        continue;
      }
      auto ours = components(*got);
      for (std::size_t i = 0; i < ours.size() && 4 + i < f.size(); ++i) {
        const std::string want = unhex(f[4 + i]).value_or("");
        if (ours[i] != want)
          report(where + ": " + kComponents[i] + " expected " + show(want) + ", got " + show(ours[i]));
      }
      // Serialising and parsing again must give the same URL.
      auto again = platform::url::Url::parse(got->href());
      if (!again || again->href() != got->href()) report(where + ": href does not parse back to itself");
    } else if (f[0] == "F" && f.size() >= 3) {
      const std::string input = *unhex(f[1]);
      platform::url::FormPairs want;
      for (std::size_t i = 3; i + 1 < f.size(); i += 2) want.emplace_back(*unhex(f[i]), *unhex(f[i + 1]));
      auto got = platform::url::form_parse(input);
      if (got != want)
        report("form " + show(input) + ": pairs differ (" + std::to_string(got.size()) + " vs " +
               std::to_string(want.size()) + ")");
      const std::string ser = platform::url::form_serialize(got);
      if (ser != *unhex(f[2]))
        report("form " + show(input) + ": serialised " + show(ser) + ", expected " + show(*unhex(f[2])));
    } else {
      report("malformed case line " + std::to_string(cases));
    }
  }
  std::cout << cases << " cases, " << differences << " differences\n";
  return differences == 0 && cases > 0 ? 0 : 1;
}
