/*
 * Checks how libraries and JVM arguments are chosen for a platform. Library rules work on decoded
 * LibraryRule records, while JVM rules are read straight from kept JSON values, and the two treat
 * some inputs differently. Natives tables and natives classifiers in a coordinate are tested on
 * their own. The last test then combines these functions over a whole version document, so a
 * change in one of them can show up there as well.
 */
#include "corvane/game/rules.hpp"

#include "corvane/game/version.hpp"
#include "doc_test_support.hpp"

#include <gtest/gtest.h>

namespace corvane::game {
namespace {

using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

using testing::lin;
using testing::win;

// Builds a rule from just the parts a case needs. With os_without_name the rule gets an os that
// states the architecture "x86" and no name, which is different from having no os at all. With
// features it gets a condition that the library rules are expected never to satisfy.
LibraryRule rule(RuleAction action, std::optional<std::string> os_name = std::nullopt, bool features = false,
                 bool os_without_name = false) {
  LibraryRule r{action, std::nullopt, std::nullopt};
  if (os_name || os_without_name)
    r.os = OsRule{os_name, std::nullopt, os_without_name ? "x86" : std::optional<std::string>()};
  if (features) r.features = Value(Object{{"is_demo_user", true}});
  return r;
}

constexpr auto allow = RuleAction::allow;
constexpr auto disallow = RuleAction::disallow;

TEST(LibraryRules, VerdictOnEachPlatform) {
  struct Case {
    const char* what;
    std::optional<std::vector<LibraryRule>> rules;
    bool on_windows, on_linux;
  };
  // Absent and empty rules both allow. Once there are rules, a library needs a matching allow, so
  // "disallow only" is refused on both platforms, and a matching disallow after an allow takes the
  // library away again. A rule that does not apply changes nothing: in "allow, disallow osx" the
  // first verdict stands on Windows and Linux.
  const Case cases[] = {
      {"absent rules", std::nullopt, true, true},
      {"empty rules", std::vector<LibraryRule>{}, true, true},
      {"allow without os", std::vector{rule(allow)}, true, true},
      {"only allow osx", std::vector{rule(allow, "osx")}, false, false},
      {"allow, disallow osx", std::vector{rule(allow), rule(disallow, "osx")}, true, true},
      {"allow windows", std::vector{rule(allow, "windows")}, true, false},
      {"allow linux", std::vector{rule(allow, "linux")}, false, true},
      {"allow, disallow windows", std::vector{rule(allow), rule(disallow, "windows")}, false, true},
      {"allow, disallow linux", std::vector{rule(allow), rule(disallow, "linux")}, true, false},
      {"os with arch only", std::vector{rule(allow, std::nullopt, false, true)}, false, false},
      {"features never apply", std::vector{rule(allow, std::nullopt, true)}, false, false},
      {"allow, then disallow with features", std::vector{rule(allow), rule(disallow, std::nullopt, true)}, true, true},
      {"disallow only", std::vector{rule(disallow)}, false, false},
      {"letter case of the os name matters", std::vector{rule(allow, "Windows"), rule(allow, "Linux")}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(library_rules_allow(c.rules, win), c.on_windows) << c.what;
    EXPECT_EQ(library_rules_allow(c.rules, lin), c.on_linux) << c.what;
  }
}

TEST(NativesClassifier, PicksThePlatformEntryAndItsBitness) {
  // One library is changed step by step. No table, an empty table and a table without an entry for
  // the platform must all give no classifier, and none of them is an error.
  Library lib;
  lib.name = "org.lwjgl.lwjgl:lwjgl-platform:2.9.4";
  EXPECT_EQ(natives_classifier(lib, win), std::nullopt);
  lib.natives = OrderedMap<std::string>{};
  EXPECT_EQ(natives_classifier(lib, lin), std::nullopt);
  lib.natives = OrderedMap<std::string>{{"linux", "natives-linux"}, {"osx", "natives-osx"}};
  EXPECT_EQ(natives_classifier(lib, win), std::nullopt);
  EXPECT_EQ(natives_classifier(lib, lin), "natives-linux");
  // Each ${arch} is replaced by the platform's bitness, not by a name such as x64, and every
  // occurrence counts: "natives-${arch}-linux-${arch}" becomes "natives-64-linux-64".
  lib.natives = OrderedMap<std::string>{{"windows", "natives-windows-${arch}"},
                                        {"linux", "natives-${arch}-linux-${arch}"}};
  EXPECT_EQ(natives_classifier(lib, win), "natives-windows-64");
  EXPECT_EQ(natives_classifier(lib, platform_for(OsKind::windows, ArchKind::x86)), "natives-windows-32");
  EXPECT_EQ(natives_classifier(lib, lin), "natives-64-linux-64");
}

TEST(NativeCoordinates, ClassifierAndArchitectureFilter) {
  struct Case {
    const char* name;
    bool native, excluded_x64, excluded_x86;
  };
  // The classifier needs text after "natives-" to count as native, so a bare "natives" does not. A
  // classifier without an architecture suits both bitnesses. One that names an architecture is
  // excluded where the platform does not accept that word: "x86" fails on x64, "x86_64" fails on
  // x86, and "arm64" fails on both. With an unknown system such as freebsd, or extra text after
  // the architecture, nothing is excluded.
  const Case cases[] = {
      {"org.lwjgl:lwjgl:3.3.1", false, false, false},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", true, false, false},
      {"org.lwjgl:lwjgl:3.3.1:natives-linux", true, false, false},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows-x86", true, true, false},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows-arm64", true, true, true},
      {"org.lwjgl:lwjgl:3.3.1:natives-linux-x86_64", true, false, true},
      {"org.lwjgl:lwjgl:3.3.1:natives-macos-64", true, false, true},
      {"org.lwjgl:lwjgl:3.3.1:natives-osx-32", true, true, false},
      {"org.lwjgl:lwjgl:3.3.1:natives-freebsd-arm64", true, false, false},
      {"org.lwjgl:lwjgl:3.3.1:natives-linux-arm64-extra", true, false, false},
      {"org.lwjgl:lwjgl:3.3.1:natives", false, false, false},
      {"org.lwjgl:lwjgl:3.3.1:sources", false, false, false},
  };
  const GamePlatform& lin32 = platform_for(OsKind::linux, ArchKind::x86);
  for (const Case& c : cases) {
    EXPECT_EQ(is_native_coordinate(c.name), c.native) << c.name;
    EXPECT_EQ(native_arch_excluded(c.name, win), c.excluded_x64) << c.name;
    // Windows and Linux share one expected column because the filter looks at the architecture
    // alone. Keeping out another system's natives is left to the library's rules.
    EXPECT_EQ(native_arch_excluded(c.name, lin), c.excluded_x64) << c.name;
    EXPECT_EQ(native_arch_excluded(c.name, lin32), c.excluded_x86) << c.name;
  }
}

Value jvm_entry(Array rules) { return Value(Object{{"rules", Value(std::move(rules))}, {"value", "-Xss1M"}}); }
// A null os leaves the key out altogether, giving a rule that applies on every platform.
Value jvm_rule(const char* action, Value os = Value()) {
  Object r{{"action", action}};
  if (!os.is_null()) r.push_back("os", std::move(os));
  return Value(std::move(r));
}
Value os_named(const char* name) { return Value(Object{{"name", name}}); }

TEST(JvmRules, VerdictOnEachPlatform) {
  struct Case {
    const char* what;
    Value entry;
    bool on_windows, on_linux;
  };
  // Only a "rules" array restricts an entry; a plain string, a missing key or a value of another
  // type allows it. Unlike library rules, an empty array refuses. Also unlike them, an os without
  // a usable name applies everywhere, and features are ignored. "disallow windows" is refused on
  // Linux too, since no allow matched there, and the action must be exactly "allow" in lower case.
  const Case cases[] = {
      {"plain string", Value("-Xmx1G"), true, true},
      {"no rules key", Value(Object{{"value", "x"}}), true, true},
      {"rules not an array", Value(Object{{"rules", "allow"}, {"value", "x"}}), true, true},
      {"empty rules", jvm_entry({}), false, false},
      {"allow then allow another os", jvm_entry({jvm_rule("allow"), jvm_rule("allow", os_named("osx"))}), true, true},
      {"disallow windows", jvm_entry({jvm_rule("disallow", os_named("windows"))}), false, false},
      {"allow windows", jvm_entry({jvm_rule("allow", os_named("windows"))}), true, false},
      {"allow linux", jvm_entry({jvm_rule("allow", os_named("linux"))}), false, true},
      {"os with arch only", jvm_entry({jvm_rule("allow", Value(Object{{"arch", "x86"}}))}), true, true},
      {"os name not a string", jvm_entry({jvm_rule("allow", Value(Object{{"name", 7}}))}), true, true},
      {"features are not looked at",
       jvm_entry({Value(Object{{"action", "allow"}, {"features", Value(Object{{"x", true}})}})}), true, true},
      {"missing action", jvm_entry({Value(Object{})}), false, false},
      {"action other than allow", jvm_entry({jvm_rule("Allow")}), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jvm_rules_allow(c.entry, win), c.on_windows) << c.what;
    EXPECT_EQ(jvm_rules_allow(c.entry, lin), c.on_linux) << c.what;
  }
}

// Which libraries of the realistic document each platform takes: natives
// tables pick a classifier, the others go by their rules and the
// architecture of their natives classifier.
std::vector<std::string> taken(const MinecraftVersionJson& v, const GamePlatform& p) {
  std::vector<std::string> out;
  for (const Library& lib : v.libraries) {
    if (lib.natives) {
      if (auto c = natives_classifier(lib, p)) out.push_back(lib.name + "#" + *c);
      // This also skips a library whose table has no entry for the platform, so it is not taken
      // under its plain name instead. The rules of a library with a table are not consulted here.
      continue;
    }
    if (library_rules_allow(lib.rules, p) && !native_arch_excluded(lib.name, p)) out.push_back(lib.name);
  }
  return out;
}

TEST(LibraryRules, RealisticDocumentOnEachPlatform) {
  auto v = parse_minecraft_version_json(testing::fixture("version_1_21.json"));
  ASSERT_TRUE(v);
  const std::string platform_lib = "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209";
  // The lists follow document order, so the comparison fails on a reordering as well as on a wrong
  // choice. The entry after "#" shows ${arch} filled in with 64 on Windows, while the Linux
  // classifier carries no bitness.
  EXPECT_EQ(taken(*v, win),
            (std::vector<std::string>{"com.mojang:brigadier:1.3.10", "org.lwjgl:lwjgl:3.3.3",
                                      "org.lwjgl:lwjgl:3.3.3:natives-windows", platform_lib + "#natives-windows-64",
                                      "net.example.loader:sponge-mixin:0.15.4+mixin.0.8.7"}));
  EXPECT_EQ(taken(*v, lin),
            (std::vector<std::string>{"com.mojang:brigadier:1.3.10", "org.lwjgl:lwjgl:3.3.3",
                                      "org.lwjgl:lwjgl:3.3.3:natives-linux", platform_lib + "#natives-linux",
                                      "net.example.loader:sponge-mixin:0.15.4+mixin.0.8.7"}));
  // JVM arguments: the osx object is dropped everywhere, the windows one only
  // off Windows, the arch-only one is kept everywhere.
  auto count = [&](const GamePlatform& p) {
    int n = 0;
    // Each verdict is a bool added as 0 or 1, so the sum is the number of arguments kept.
    for (const Value& e : *v->arguments->jvm) n += jvm_rules_allow(e, p);
    return n;
  };
  // The document has 11 JVM entries. Dropping the osx one leaves 10 on Windows, and dropping the
  // windows one as well leaves 9 on Linux.
  EXPECT_EQ(count(win), 10);
  EXPECT_EQ(count(lin), 9);
}

}  // namespace
}  // namespace corvane::game
