/*
 * Checks what scan_classes counts in a jar, comparing whole ClassScan results so that a counter
 * raised by mistake fails as well. Each test makes class bytes, packs them into a jar and runs
 * them through scan(). The bytes come from constant pools built by hand, sound and broken, from
 * thousands of copies of one class to reach the scan limit, and from a class compiled by javac.
 */
#include "modcheck/class_scan.hpp"

#include <gtest/gtest.h>

#include "modcheck/jar_fixture.hpp"
#include "platform/process/run.hpp"

namespace modcheck {
namespace {

using modtest::class_with;
using modtest::ClassBuilder;
using modtest::JarEntry;

// Takes entries all the way to counters: packs them, opens the bytes as a mod jar and scans it. A
// jar that does not open is reported here with its error text.
ClassScan scan(const std::vector<JarEntry>& entries) {
  auto jar = open_mod_jar(modtest::as_bytes(modtest::jar_bytes(entries)), "scan.jar");
  EXPECT_TRUE(jar) << jar.error().display();
  return scan_classes(*jar);
}

using namespace std::string_literals;

// Each fixture class alone, with the counters it adds.
TEST(ModCheckClassScan, MarkersPerClass) {
  // `what` labels a row in the failure message; `bytes` is the whole class file.
  struct Case {
    const char* what;
    std::string bytes;
    // Read the numbers in order as: class entries, classes scanned, any game reference, client,
    // server, OnlyIn CLIENT, Environment CLIENT, intermediary name. A class that cannot be read to
    // the end of its pool gives {1, 0, 0, ...}.
    ClassScan expect;  // class_entries is 1 in every case
  };
  // The s suffix keeps both bytes; as a plain C string this would end at its leading zero byte.
  const std::string two = "\x00\x01"s;
  // OnlyIn and Environment count only beside a constant that is exactly "CLIENT", in either order;
  // "CLIENTSIDE" does not do. A pool count of n promises slots 1 to n-1, so counts 0 and 1 mean an
  // empty pool and what follows is not read. Count 3 with a single Utf8 lacks slot 2, and the
  // class fails although slot 1 already matched. The cut body announces 9 bytes and has the 5 of
  // "short". Tag 6 takes two slots, hence its extra argument 2.
  const Case cases[] = {
      {"client and game", class_with({"net/minecraft/client/Minecraft", "java/lang/Object"}), {1, 1, 1, 1, 0, 0, 0, 0}},
      {"blaze3d", class_with({"com/mojang/blaze3d/vertex/PoseStack"}), {1, 1, 1, 1, 0, 0, 0, 0}},
      {"server", class_with({"Lnet/minecraft/server/MinecraftServer;"}), {1, 1, 1, 0, 1, 0, 0, 0}},
      {"intermediary", class_with({"net/minecraft/class_310"}), {1, 1, 1, 0, 0, 0, 0, 1}},
      {"no game reference", class_with({"java/lang/String", "net/other/Thing"}), {1, 1, 0, 0, 0, 0, 0, 0}},
      {"OnlyIn CLIENT", class_with({"Lnet/minecraftforge/api/distmarker/OnlyIn;", "CLIENT"}), {1, 1, 0, 0, 0, 1, 0, 0}},
      {"neoforged OnlyIn CLIENT",
       class_with({"CLIENT", "Lnet/neoforged/api/distmarker/OnlyIn;"}),
       {1, 1, 0, 0, 0, 1, 0, 0}},
      {"OnlyIn CLIENTSIDE",
       class_with({"Lnet/minecraftforge/api/distmarker/OnlyIn;", "CLIENTSIDE"}),
       {1, 1, 0, 0, 0, 0, 0, 0}},
      {"OnlyIn SERVER", class_with({"Lnet/minecraftforge/api/distmarker/OnlyIn;", "SERVER"}), {1, 1, 0, 0, 0, 0, 0, 0}},
      {"Environment CLIENT", class_with({"Lnet/fabricmc/api/Environment;", "CLIENT"}), {1, 1, 0, 0, 0, 0, 1, 0}},
      {"CLIENT alone", class_with({"CLIENT"}), {1, 1, 0, 0, 0, 0, 0, 0}},
      {"many matches count once",
       class_with({"net/minecraft/client/A", "net/minecraft/client/B"}),
       {1, 1, 1, 1, 0, 0, 0, 0}},
      {"fixed constants skipped",
       ClassBuilder().long_constant(7).class_ref(3).utf8("net/minecraft/server/X").bytes(),
       {1, 1, 1, 0, 1, 0, 0, 0}},
      {"other fixed tags",
       ClassBuilder()
           .constant(3, "abcd")
           .constant(4, "abcd")
           .constant(6, "12345678", 2)
           .constant(8, two)
           .constant(9, "abcd")
           .constant(10, "abcd")
           .constant(11, "abcd")
           .constant(12, "abcd")
           .constant(15, "abc")
           .constant(16, two)
           .constant(17, "abcd")
           .constant(18, "abcd")
           .constant(19, two)
           .constant(20, two)
           .utf8("net/minecraft/client/Z")
           .bytes(),
       {1, 1, 1, 1, 0, 0, 0, 0}},
      {"pool count 0", ClassBuilder().count(0).utf8("net/minecraft/client/A").bytes(), {1, 1, 0, 0, 0, 0, 0, 0}},
      {"pool count 1", ClassBuilder().count(1).raw("garbage").bytes(), {1, 1, 0, 0, 0, 0, 0, 0}},
      {"nine bytes", "\xCA\xFE\xBA\xBE\x00\x00\x00\x3D\x00"s, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"no magic", "\xCA\xFE\xBA\xBF"s + class_with({"net/minecraft/client/A"}).substr(4), {1, 0, 0, 0, 0, 0, 0, 0}},
      {"cut Utf8 body",
       ClassBuilder().utf8("net/minecraft/client/A").raw("\x01\x00\x09short"s).count(3).bytes(),
       {1, 0, 0, 0, 0, 0, 0, 0}},
      {"cut Utf8 length",
       ClassBuilder().utf8("net/minecraft/client/A").raw("\x01\x00"s).count(3).bytes(),
       {1, 0, 0, 0, 0, 0, 0, 0}},
      {"pool runs past the end",
       ClassBuilder().utf8("net/minecraft/client/A").count(3).bytes(),
       {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The entry name is the same for each row, so only the bytes can make the difference.
  for (const auto& c : cases) EXPECT_EQ(scan({{"a/A.class", c.bytes}}), c.expect) << c.what;
  // Tags the class file format does not define: gaps between the known ones, and values outside
  // their range. Their length is unknown, so the reader cannot find the next constant and has to
  // give the class up.
  for (int tag : {0, 2, 13, 14, 21, 255}) {
    // The client match comes before the unknown tag, which shows that matches found earlier in a
    // failed class are dropped.
    std::string bytes =
        ClassBuilder().utf8("net/minecraft/client/A").constant(static_cast<std::uint8_t>(tag), "abcd").bytes();
    EXPECT_EQ(scan({{"a/A.class", bytes}}), (ClassScan{1, 0, 0, 0, 0, 0, 0, 0})) << "tag " << tag;
  }
}

// Every class entry is counted, 4000 are tried, and the multi-release
// copies under META-INF are neither.
TEST(ModCheckClassScan, CountsAllButTriesAtMostTheLimit) {
  std::vector<JarEntry> entries;
  const std::string client = class_with({"net/minecraft/client/Minecraft"});
  for (int i = 0; i < 4500; ++i) entries.push_back({"p/C" + std::to_string(i) + ".class", client, true});
  // If these ten were counted, class_entries would be 4510 instead of 4500.
  for (int i = 0; i < 10; ++i)
    entries.push_back({"META-INF/versions/17/p/C" + std::to_string(i) + ".class", client, true});
  ClassScan s = scan(entries);
  EXPECT_EQ(s.class_entries, 4500u);
  // The 500 classes past the limit are counted but not opened, so the client counter stops at 4000
  // as well.
  EXPECT_EQ(s.scanned, 4000u);
  EXPECT_EQ(s.client, 4000u);
  // A failed class still uses up its try.
  entries.insert(entries.begin(), {"p/Bad.class", "not a class", true});
  s = scan(entries);
  EXPECT_EQ(s.class_entries, 4501u);
  // 4000 tries less the bad one. A scan that made up for the failure with one more class would
  // give 4000.
  EXPECT_EQ(s.scanned, 3999u);
}

// A real compiled class: a lambda (invokedynamic, method handles), a long
// constant and one client package path held only in a string constant.
TEST(ModCheckClassScan, ClassCompiledByJavac) {
  // A fixed JDK path; on machines without it the test is skipped, not failed.
  const std::filesystem::path jdk = "/usr/lib/jvm/java-17-openjdk-amd64/bin";
  if (!std::filesystem::exists(jdk / "javac")) GTEST_SKIP() << "no JDK 17";
  auto dir = ziptest::temp_dir("modcheck-javac");
  ziptest::write_file(dir / "demo" / "Sample.java", R"(package demo;
public class Sample {
  static final long BIG = 1234567890123L;
  static final String TARGET = "net/minecraft/client/gui/screens/TitleScreen";
  public static Runnable task() { return () -> System.out.println(TARGET + BIG); }
}
)");
  platform::process::Command javac;
  javac.program = (jdk / "javac").string();
  // With -d, javac places the class by its package, so it lands in demo/Sample.class below `dir`,
  // where it is read back.
  javac.args = {"-d", dir.string(), (dir / "demo" / "Sample.java").string()};
  auto compiled = platform::process::run(javac);
  ASSERT_TRUE(compiled) << platform::error_string(compiled.error());
  // A started javac may still reject the source, so its exit status is checked apart from the run
  // itself, with its messages shown.
  ASSERT_TRUE(compiled->status.success()) << compiled->err;
  ClassScan s = scan({{"demo/Sample.class", ziptest::read_file(dir / "demo" / "Sample.class")}});
  // Runs before the comparison, once the class bytes have been read, so the folder goes even when
  // the counters differ.
  std::filesystem::remove_all(dir);
  // The path exists only as text, yet counts as a game and a client reference, because string
  // constants are stored as Utf8 like class names. The long takes two slots; counting it as one
  // would lose the place in the pool.
  EXPECT_EQ(s, (ClassScan{1, 1, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace modcheck
