// Decoding the game's largest documents: a 4,000-object asset index and a
// version document with many libraries and arguments, both generated here.
// Each is decoded into our records and, for reference, parsed by nlohmann
// into its generic tree from the same bytes; the ratio is printed. Not a test.
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/game/assets.hpp"
#include "corvane/game/version.hpp"

namespace {

// Five words of eight hex digits give 40 characters, and the 48-byte buffer leaves room for the
// terminator. The first word is n itself, so different inputs never share a hash: n = 1 starts
// 00000001 9e3779b1.
std::string hex40(unsigned n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x%08x", n, n * 2654435761u, n ^ 0x5bd1e995u, n + 7u, ~n);
  return buf;
}

std::string asset_index(unsigned count) {
  std::string s = "{\n  \"objects\": {\n";
  for (unsigned i = 0; i < count; ++i) {
    // Key, hash and size all derive from i, so each entry is distinct and every run builds the
    // same text. Entry 2 has size 1000 + 2 * 37 = 1074.
    s += "    \"minecraft/sounds/block/item_" + std::to_string(i) + ".ogg\": {\n      \"hash\": \"" + hex40(i) +
         "\",\n      \"size\": " + std::to_string(1000 + i * 37) + "\n    }";
    // JSON allows no trailing comma, so the last entry gets only a newline.
    s += i + 1 < count ? ",\n" : "\n";
  }
  return s + "  }\n}\n";
}

std::string version_document(unsigned libraries) {
  std::string s = R"({"id":"bench","type":"release","assets":"19","complianceLevel":1,)"
                  R"("assetIndex":{"id":"19","sha1":")" +
                  hex40(1) +
                  R"(","size":449148,"totalSize":803463720,"url":"https://meta.example.test/19.json"},)"
                  R"("downloads":{"client":{"sha1":")" +
                  hex40(2) +
                  R"(","size":27040898,"url":"https://data.example.test/client.jar"}},)"
                  R"("arguments":{"game":[)";
  // Every element ends in a comma, and the last comma is then overwritten by the closing bracket.
  // Multiples of 10 become rule objects, so the 200 entries mix 20 objects with 180 plain strings.
  for (unsigned i = 0; i < 200; ++i)
    s +=
        i % 10
            ? "\"--arg" + std::to_string(i) + "\","
            : R"({"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],"value":["--width","${resolution_width}"]},)";
  s.back() = ']';
  s += R"(,"jvm":[)";
  // Same comma scheme, with an object at every fifth entry: 40 objects and 160 strings.
  for (unsigned i = 0; i < 200; ++i)
    s += i % 5 ? "\"-Dprop" + std::to_string(i) + "=${natives_directory}\","
               : R"({"rules":[{"action":"allow","os":{"name":"osx"}}],"value":["-XstartOnFirstThread"]},)";
  s.back() = ']';
  s += R"(},"libraries":[)";
  // Library 7 is named org.example:lib7:1.0.7 and has size 5007. At least one library is needed,
  // since with none the replacement below would overwrite the opening bracket instead of a comma.
  for (unsigned i = 0; i < libraries; ++i) {
    std::string n = std::to_string(i);
    s += R"({"name":"org.example:lib)" + n + R"(:1.0.)" + n + R"(","downloads":{"artifact":{"path":"org/example/lib)" +
         n + "/1.0/lib.jar\",\"sha1\":\"" + hex40(i) + R"(","size":)" + std::to_string(5000 + i) +
         R"(,"url":"https://libraries.example.test/org/example/lib)" + n +
         R"(.jar"}},"rules":[{"action":"allow","os":{"name":"linux"}}]},)";
  }
  s.back() = ']';
  return s + R"(,"mainClass":"net.minecraft.client.main.Main","minimumLauncherVersion":21,"type2":"x"})";
}

// Total wall time of all rounds, not a mean or a best. Whatever `f` creates locally is also
// destroyed within the timed span.
template <class F>
double seconds(int rounds, F f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs all of our rounds first, then all of the reference rounds, on the same string. Each decode
// returns an element count that is added to `sink`; printing its last digit keeps the results in
// use. A time ratio below 1 means ours is faster.
template <class Ours>
void compare(const char* what, const std::string& text, int rounds, Ours ours) {
  std::size_t sink = 0;
  double ours_s = seconds(rounds, [&] { sink += ours(text); });
  double ref_s = seconds(rounds, [&] { sink += nlohmann::json::parse(text).size(); });
  // Bytes decoded over all rounds, in units of 10^6, to match the total times above.
  double mb = static_cast<double>(text.size()) * rounds / 1e6;
  std::printf("%-28s %8zu bytes  ours %7.1f MB/s  nlohmann %7.1f MB/s  ours/nlohmann time %.2f  (%zu)\n", what,
              text.size(), mb / ours_s, mb / ref_s, ours_s / ref_s, sink % 10);
}

}  // namespace

int main() {
  const std::string index = asset_index(4000);
  compare("asset index, 4000 objects", index, 50, [](const std::string& t) {
    auto r = corvane::game::parse_asset_index_data(t);
    // A failed decode ends the program, so a quick error return can't pass for a fast time.
    if (!r) std::abort();
    return r->objects.size();
  });
  const std::string version = version_document(600);
  compare("version document", version, 50, [](const std::string& t) {
    auto r = corvane::game::parse_minecraft_version_json(t);
    if (!r) std::abort();
    return r->libraries.size();
  });
  return 0;
}
