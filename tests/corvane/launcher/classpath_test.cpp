/*
 * Checks how a version document becomes a list of files to fetch or write, and how the resulting
 * jars become a Java class path. Documents are put together as JSON text, parsed, and passed to
 * collect_natives, whose items are reduced to kind, path and address for comparison. Further tests
 * cover paths that would leave the root folder, the natives folder named by the JVM arguments,
 * version comparison, and the removal of older duplicates from the class path.
 */
#include "corvane/launcher/classpath.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "corvane/launcher/remote_path.hpp"
#include "platforms.hpp"

namespace corvane::launcher {
namespace {

using game::AssetItem;
using Kind = AssetItem::Kind;
using testing::kLinux;
using testing::kWindows;

// Both texts are inserted as they are. `more` stands directly before "libraries", so it must end
// with a comma unless it is empty; `libraries` is a list of objects without the brackets.
std::string doc(std::string_view libraries, std::string_view more = "") {
  return R"({"id":"1.20.4","type":"release","mainClass":"M",)" + std::string(more) + R"("libraries":[)" +
         std::string(libraries) + "]}";
}

// The trailing comma is needed because doc() puts this text in front of the "libraries" key.
constexpr std::string_view kDownloads =
    R"("downloads":{"client":{"sha1":"c1","size":9,"url":"https://x/client.jar"}},)";

// Natives tables, rules, architecture classifiers and plain Maven URLs.
constexpr std::string_view kLibraries = R"(
  {"name":"org:nat:1.0","natives":{"windows":"natives-windows-${arch}","linux":"natives-linux"},
   "downloads":{"classifiers":{"natives-windows-64":{"url":"https://x/nw.jar","sha1":"w","size":3},
                               "natives-linux":{"url":"https://x/nl.jar","path":"org/nat/nl.jar"}}}},
  {"name":"org:mac:1.0","natives":{"osx":"natives-osx"},"downloads":{"artifact":{"url":"https://x/m.jar"}}},
  {"name":"org:osx-only:1.0","rules":[{"action":"allow","os":{"name":"osx"}}],
   "downloads":{"artifact":{"url":"https://x/o.jar"}}},
  {"name":"org:not-osx:1.0","rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}],
   "downloads":{"artifact":{"url":"https://x/n.jar","sha1":"n","size":5}}},
  {"name":"org:arch-only:1.0","rules":[{"action":"allow","os":{"arch":"x86"}}],
   "downloads":{"artifact":{"url":"https://x/a.jar"}}},
  {"name":"org.lwjgl:lwjgl:3.3.1:natives-windows-x86","downloads":{"artifact":{"url":"https://x/1.jar"}}},
  {"name":"org.lwjgl:lwjgl:3.3.1:natives-windows-arm64","downloads":{"artifact":{"url":"https://x/2.jar"}}},
  {"name":"org.lwjgl:lwjgl:3.3.1:natives-windows","rules":[{"action":"allow","os":{"name":"windows"}}],
   "downloads":{"artifact":{"url":"https://x/3.jar"}}},
  {"name":"org.lwjgl:lwjgl:3.3.1:natives-linux","rules":[{"action":"allow","os":{"name":"linux"}}],
   "downloads":{"artifact":{"url":"https://x/4.jar"}}},
  {"name":"net.fabricmc:loader:0.15.7","url":"https://maven.example//"},
  {"name":"not-a-coordinate","url":"https://maven.example/"}
)";

// The part of an AssetItem that the tests compare. The stream operator lets a failed comparison
// print readable items, with the kind shown as its number.
struct Item {
  Kind kind;
  std::string path, url;
  friend bool operator==(const Item&, const Item&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Item& i) {
    return o << static_cast<int>(i.kind) << ' ' << i.path << ' ' << i.url;
  }
};

std::vector<Item> summary(const std::vector<AssetItem>& items) {
  std::vector<Item> out;
  // An item that is not a download, such as the version document, has no address and gets an empty
  // one here.
  for (const AssetItem& i : items) out.push_back({i.kind(), i.path(), i.if_download() ? i.if_download()->url : ""});
  return out;
}

// With this root, every expected path of a collected item starts with "/g/".
LauncherConfig rooted_config() {
  LauncherConfig c;
  c.root = "/g";
  return c;
}

game::MinecraftVersionJson parse(const std::string& text) {
  auto json = game::parse_minecraft_version_json(text);
  // The ASSERT macros return without a value and cannot be used in a function that returns one. So
  // a failure is recorded here and an empty record is handed back, which keeps the caller from
  // reading a missing result.
  EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().message());
  return json ? *json : game::MinecraftVersionJson{};
}

TEST(CollectNatives, LibrariesClientJarAndDocumentOnEachPlatform) {
  game::MinecraftVersionJson json = parse(doc(kLibraries, kDownloads));
  const Item fabric{Kind::asset, "/g/libraries/net/fabricmc/loader/0.15.7/loader-0.15.7.jar",
                    "https://maven.example/net/fabricmc/loader/0.15.7/loader-0.15.7.jar"};
  const Item not_osx{Kind::asset, "/g/libraries/org/not-osx/1.0/not-osx-1.0.jar", "https://x/n.jar"};
  const Item client{Kind::asset, "/g/versions/1.20.4/1.20.4.jar", "https://x/client.jar"};
  // The version document is itself an item, with its content in memory and no address, and it
  // comes after all downloads.
  const Item self{Kind::c_file, "/g/versions/1.20.4/1.20.4.json", ""};
  struct Case {
    const game::GamePlatform* platform;
    std::vector<Item> items;
  };
  // Four of the eleven libraries remain on each platform. "org:mac" has a natives table without an
  // entry for either system, so its plain artifact is not used. "org:osx-only" and "org:arch-only"
  // fail their rules. The x86 and arm64 classifiers fail the architecture filter, and the other
  // system's lwjgl natives fail their rules. "not-a-coordinate" is passed over without failing the
  // whole collection. On Linux the classifier's own path, "org/nat/nl.jar", is used below the
  // libraries folder.
  const Case cases[] = {
      {&kWindows,
       {// Without a path of its own, a classifier download lies at the coordinate's path.
        {Kind::native_asset, "/g/libraries/org/nat/1.0/nat-1.0.jar", "https://x/nw.jar"},
        not_osx,
        {Kind::native_asset, "/g/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar", "https://x/3.jar"},
        fabric,
        client,
        self}},
      {&kLinux,
       {{Kind::native_asset, "/g/libraries/org/nat/nl.jar", "https://x/nl.jar"},
        not_osx,
        {Kind::native_asset, "/g/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", "https://x/4.jar"},
        fabric,
        client,
        self}},
  };
  for (const Case& k : cases) {
    auto items = collect_natives(rooted_config(), json, *k.platform);
    ASSERT_TRUE(items.has_value()) << items.error().message();
    EXPECT_EQ(summary(*items), k.items) << k.platform->os_name;
    // The first 15 characters reach just past the id, enough to show that the content is the
    // written document.
    EXPECT_EQ(items->back().if_c_file()->content.substr(0, 15), R"({"id":"1.20.4",)");
  }
  auto items = collect_natives(rooted_config(), json, kWindows);
  const game::DownloadFile* nat = (*items)[0].if_download();
  EXPECT_EQ(nat->sha1, "w");
  EXPECT_EQ(nat->size, 3u);
  const game::DownloadFile* maven = (*items)[3].if_download();
  // A library with only a Maven base address brings no checksum and no size. These stay empty and
  // zero, unlike the classifier download above, which keeps its own.
  EXPECT_EQ(maven->sha1, "");
  EXPECT_EQ(maven->size, 0u);
}

TEST(CollectNatives, WithoutDownloadsTheDocumentIsLast) {
  auto items = collect_natives(rooted_config(), parse(doc("")), kLinux);
  ASSERT_TRUE(items.has_value());
  // With no downloads there is no client jar either, so the document is both the first and the
  // last item.
  EXPECT_EQ(summary(*items), (std::vector<Item>{{Kind::c_file, "/g/versions/1.20.4/1.20.4.json", ""}}));
}

TEST(CollectNatives, RefusesPathsThatLeaveTheRoot) {
  for (const std::string& id :
       std::vector<std::string>{"../evil", "/abs", "a/b", "..", ".", "a\\b", std::string("a\0b", 3), ""}) {
    game::MinecraftVersionJson json = parse(doc(""));
    // The id is set after parsing, so values such as a backslash or an embedded zero byte need no
    // JSON escaping. It names both a folder and a file, so it has to be a single path part: even
    // the harmless looking "a/b" is refused.
    json.id = id;
    EXPECT_FALSE(collect_natives(rooted_config(), json, kLinux).has_value()) << id;
  }
  for (std::string_view path : {"../../etc/x.jar", "/etc/x.jar", "a/./b.jar", "a\\\\b.jar", "a//b.jar"}) {
    // The path is pasted into JSON text, so the four backslashes in the source become two there
    // and one after parsing. Unlike a bad coordinate, an unacceptable explicit path fails the
    // whole collection.
    std::string lib = R"({"name":"org:x:1","downloads":{"artifact":{"url":"https://x/x.jar","path":")" +
                      std::string(path) + R"("}}})";
    EXPECT_FALSE(collect_natives(rooted_config(), parse(doc(lib)), kLinux).has_value()) << path;
  }
  // A coordinate that would climb out is no valid coordinate: the library adds nothing.
  auto items = collect_natives(rooted_config(), parse(doc(R"({"name":"g:x:..","url":"https://m/"})")), kLinux);
  ASSERT_TRUE(items.has_value());
  // The one item left is the version document.
  EXPECT_EQ(items->size(), 1u);
  // Empty parts (a group ".." is two of them) collapse below the libraries
  // folder; the address keeps the coordinate's own path.
  items = collect_natives(rooted_config(), parse(doc(R"({"name":"..:x:1","url":"https://m/"})")), kLinux);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);
  // The four slashes after the host are the joining one, two from the dots of the group, and the
  // one before the artifact name.
  EXPECT_EQ(summary(*items).front(), (Item{Kind::asset, "/g/libraries/x/1/x-1.jar", "https://m////x/1/x-1.jar"}));
}

TEST(RemotePath, SafeRelativePaths) {
  struct Case {
    std::string_view path;
    bool safe;
  };
  // A path is judged part by part. Two dots within a longer name, as in "a..b", are fine, while a
  // part that is empty, "." or ".." is not. A slash at the end leaves an empty last part, so "a/"
  // is refused too.
  const Case cases[] = {{"org/x/1/x-1.jar", true},
                        {"x.jar", true},
                        {"a..b/c", true},
                        {"", false},
                        {"/x", false},
                        {"a/../b", false},
                        {"a/./b", false},
                        {"a//b", false},
                        {"a/", false},
                        {"a\\b", false},
                        {"C:/x", false},
                        {std::string_view("a\0b", 3), false}};
  for (const Case& k : cases) EXPECT_EQ(is_safe_relative_path(k.path), k.safe) << k.path;
  // A segment is held to a stricter rule than a path: it may not contain a slash at all.
  EXPECT_FALSE(is_safe_path_segment("a/b"));
  EXPECT_TRUE(is_safe_path_segment("1.20.4-forge-49.0.1"));
}

TEST(NativesDir, FollowsTheLibraryPathArgument) {
  struct Case {
    std::string jvm;
    std::string dir;
  };
  // The placeholder stands for the version's own natives folder, and text after it names a folder
  // below, with repeated slashes reduced to one. Only plain string arguments count, so the object
  // ending in "/obj" is passed over, and of the two strings the first wins, giving "/a". A suffix
  // that climbs out with ".." does not cause an error; the plain natives folder is used instead.
  const Case cases[] = {
      {"", "/g/versions/1.20.4/natives"},
      {R"("-Djava.library.path=${natives_directory}")", "/g/versions/1.20.4/natives"},
      {R"("-Djava.library.path=${natives_directory}//sub")", "/g/versions/1.20.4/natives/sub"},
      {R"({"value":"-Djava.library.path=${natives_directory}/obj"},"-Djava.library.path=${natives_directory}/a","-Djava.library.path=${natives_directory}/b")",
       "/g/versions/1.20.4/natives/a"},
      {R"("-Djava.library.path=${natives_directory}/../../../escape")", "/g/versions/1.20.4/natives"},
  };
  for (const Case& k : cases) {
    game::MinecraftVersionJson json = parse(doc("", R"("arguments":{"jvm":[)" + k.jvm + "]},"));
    EXPECT_EQ(effective_natives_dir(rooted_config(), json), k.dir) << k.jvm;
  }
  EXPECT_EQ(natives_dir(rooted_config(), parse(doc(""))), "/g/versions/1.20.4/natives");
}

TEST(Classpath, VersionComparison) {
  struct Case {
    std::string_view a, b;
    int sign;
  };
  // Number parts compare by value, so 1.10 is above 1.9 and alpha.2 is below alpha.10. A version
  // that goes on longer wins, as 9.5.1 does over 9.5. A suffix lowers the three-part 1.0.0-rc1
  // below 1.0.0, but the two-part 2.0-beta ranks above 2.0. Text without any number, such as
  // "abc", equals "0".
  const Case cases[] = {
      {"3.3.2", "3.3.1", 1},
      {"9.5.1", "9.5", 1},
      {"9.5", "9.5", 0},
      {"1.0.0", "1.0.0-rc1", 1},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.10", "1.9", 1},
      {"2.0-beta", "2.0", 1},
      {"abc", "0", 0},
  };
  for (const Case& k : cases) {
    int c = compare_library_versions(k.a, k.b);
    // Only the sign of the result is compared, so the function may return any positive or negative
    // number.
    EXPECT_EQ((c > 0) - (c < 0), k.sign) << k.a << " vs " << k.b;
  }
}

// Makes a class path candidate from a path alone; the address and checksum are empty and the size
// is zero.
AssetItem jar(std::string path) { return AssetItem::asset({std::move(path), "", 0, ""}); }

TEST(Classpath, KeepsTheNewestJarPerArtifact) {
  GameData data;
  data.minecraft_json.main_class = "net.Main";
  struct Case {
    const game::GamePlatform* platform;
    std::vector<AssetItem> libraries;
    std::string classpath;
  };
  // The group is not part of an artifact's identity, so other/lwjgl 3.3.2 replaces org/lwjgl 3.3.1
  // and takes over its first place, and the later 3.3.0 changes nothing. The jar with the
  // natives-windows classifier is a separate artifact. The native asset, the version document, the
  // jar below assets/objects and the zip are left out. "short.jar" has too few folders to tell an
  // artifact and version, and is kept as it is.
  const std::vector<AssetItem> dup{
      jar("/g/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"),
      jar("/g/libraries/com/a/a/1/a-1.jar"),
      jar("/g/libraries/other/lwjgl/3.3.2/lwjgl-3.3.2.jar"),
      jar("/g/libraries/org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-windows.jar"),
      jar("/g/libraries/org/lwjgl/lwjgl/3.3.0/lwjgl-3.3.0.jar"),
      AssetItem::native_asset({"/g/libraries/n/n/1/n-1.jar", "", 0, ""}),
      AssetItem::c_file({"/g/versions/x/x.jar", ""}),
      jar("/g/assets/objects/ab/x.jar"),
      jar("/g/libraries/z/z/1/z-1.zip"),
      jar("short.jar"),
  };
  // Entries are joined with the platform's separator, ";" on Windows and ":" on Linux. Equal
  // versions keep the jar that came first, so "/l/a/eq" stays and "/l/b/eq" goes. The two log4j
  // bindings have different artifact names but do not appear together: log4j-slf4j2-impl displaces
  // log4j-slf4j-impl, which is kept when it is the only one.
  const Case cases[] = {
      {&kWindows, dup,
       "/g/libraries/other/lwjgl/3.3.2/lwjgl-3.3.2.jar;/g/libraries/com/a/a/1/a-1.jar;"
       "/g/libraries/org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-windows.jar;short.jar"},
      {&kLinux,
       {jar("/l/g/v/9.5/v-9.5.jar"), jar("/l/g2/v/9.5.1/v-9.5.1.jar"), jar("/l/a/eq/1.0/eq-1.0.jar"),
        jar("/l/b/eq/1.0/eq-1.0.jar")},
       "/l/g2/v/9.5.1/v-9.5.1.jar:/l/a/eq/1.0/eq-1.0.jar"},
      {&kLinux,
       {jar("/l/o/log4j-slf4j-impl/2.1/log4j-slf4j-impl-2.1.jar"),
        jar("/l/o/log4j-slf4j2-impl/2.2/log4j-slf4j2-impl-2.2.jar")},
       "/l/o/log4j-slf4j2-impl/2.2/log4j-slf4j2-impl-2.2.jar"},
      {&kLinux,
       {jar("/l/o/log4j-slf4j-impl/2.1/log4j-slf4j-impl-2.1.jar")},
       "/l/o/log4j-slf4j-impl/2.1/log4j-slf4j-impl-2.1.jar"},
  };
  for (const Case& k : cases) {
    ClasspathArgs cp = dedupe_classpath(data, k.libraries, *k.platform);
    // The joined path has to be one argument after "-cp", so the list has exactly two elements.
    EXPECT_EQ(cp.args, (std::vector<std::string>{"-cp", k.classpath}));
    EXPECT_EQ(cp.main_class, "net.Main");
  }
}

}  // namespace
}  // namespace corvane::launcher
