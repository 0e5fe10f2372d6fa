/*
 * Pins how the settings record is read from JSON and written back. A table pairs input texts with
 * the exact decoding error each must give, or with none. Further tests check what absent keys
 * become and that both the compact and the indented output decode to an equal record. The texts
 * are built from one set of required keys, so a case shows just the part that differs.
 */
#include "app/settings.hpp"

#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

// The members stand without their braces so that object() can append more before closing. These
// nine keys are enough for a record to decode.
const std::string kRequired =
    R"("directory_url":"https://d","game_dir":"/g","memory_min_mb":512,"memory_max_mb":4096,"width":854,)"
    R"("height":480,"fullscreen":false,"jvm_args":"","close_on_launch":true)";

// Extra members follow the required ones, so naming a required key again makes a duplicate. That
// is how the `memory_max_mb` case below gets its error.
std::string object(const std::string& extra) { return "{" + kRequired + (extra.empty() ? "" : "," + extra) + "}"; }

// The message without its " at line L column C" tail.
std::string message(const platform::Error& e) {
  std::string m = e.message();
  // When the tail is absent, find gives npos and substr then keeps the whole message.
  return m.substr(0, m.find(" at line "));
}

TEST(SettingsRecord, DecodingTable) {
  // A null second member means the text must decode. The numbers sit on the edges of u32:
  // 4294967296 is 2^32, one too many, and 2e3 is refused as the float 2000.0 although its value is
  // whole. In the array form ten values are enough and nine are not; a sixteenth, after all
  // fifteen fields are filled, counts as trailing characters.
  const std::pair<std::string, const char*> cases[] = {
      {"{}", "missing field `directory_url`"},
      {object(""), nullptr},
      {object(R"("extra_directory_urls":[])"), nullptr},
      {object(R"("manual_servers":null)"), "invalid type: null, expected a sequence"},
      {object(R"("extra_directory_urls":null)"), "invalid type: null, expected a sequence"},
      {object(R"("java_path":null,"accent":"blue")"), nullptr},
      {object(R"("memory_max_mb":4294967295)"), "duplicate field `memory_max_mb`"},
      {object(R"("Width":1)"), nullptr},
      {R"({"directory_url":"d","game_dir":"g","memory_min_mb":1,"memory_max_mb":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"directory_url":"d","game_dir":"g","memory_min_mb":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"directory_url":"d","game_dir":"g","memory_min_mb":2048.0})",
       "invalid type: floating point `2048.0`, expected u32"},
      {R"({"directory_url":"d","game_dir":"g","memory_min_mb":2e3})",
       "invalid type: floating point `2000.0`, expected u32"},
      {R"(["d","g",1,2,3,4,false,null,"",false])", nullptr},
      {R"(["d","g",1,2,3,4,false,null,""])", "invalid length 9, expected struct Settings with 15 elements"},
      {R"(["d","g",1,2,3,4,false,null,"",false,null,null,null,[],[],1])", "trailing characters"},
      {R"("settings")", "invalid type: string \"settings\", expected struct Settings"},
      {"null", "invalid type: null, expected struct Settings"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto r = deserialize_settings(text);
    if (!expected) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      // Stops the test here, because error() below needs a failed result.
      ASSERT_FALSE(r);
      EXPECT_EQ(message(r.error()), expected);
    }
  }
}

TEST(SettingsRecord, AbsentKeysTakeTheirDefaults) {
  auto only_required = deserialize_settings(object(""));
  ASSERT_TRUE(only_required);
  EXPECT_FALSE(only_required->java_path);
  EXPECT_FALSE(only_required->accent);
  EXPECT_TRUE(only_required->manual_servers.empty());
  EXPECT_EQ(only_required->extra_directory_urls, mirror_directory_urls());
  const std::vector<std::string> mirrors = mirror_directory_urls();
  ASSERT_EQ(mirrors.size(), 3u);
  // Order matters: the addresses must end in /a, /b and /c, as 'a' + i gives for 0, 1 and 2.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& url = mirrors[i];
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with(std::string("/") + char('a' + i))) << url;
  }
  // A list given as empty stays empty; the mirrors stand in for an absent key alone.
  auto empty = deserialize_settings(object(R"("extra_directory_urls":[])"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->extra_directory_urls.empty());
  // The array form of ten values reads like the object of the required keys.
  auto array = deserialize_settings(R"(["https://d","/g",512,4096,854,480,false,null,"",true])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, *only_required);
}

TEST(SettingsRecord, WriteAndReadBackInBothForms) {
  Settings s;
  s.directory_url = "https://d/é";
  s.game_dir = "/home/u/.game";
  s.memory_min_mb = 1024;
  // The largest u32, so the round trip covers the upper limit.
  s.memory_max_mb = 4294967295u;
  s.java_path = "/usr/bin/java";
  s.jvm_args = "-Xss1M \"quoted\"";
  s.theme_pack = "night";
  s.extra_directory_urls = {};
  const std::string compact = serialize_settings(s);
  // Both searches must give the same index: the first space in the text is the one inside
  // jvm_args, before the escaped quote.
  EXPECT_EQ(compact.find(' '), compact.find(" \\\"quoted"));  // no white space but inside strings
  EXPECT_TRUE(compact.starts_with(R"({"directory_url":"https://d/é","game_dir":"/home/u/.game",)"));
  EXPECT_TRUE(compact.ends_with(R"("manual_servers":[],"extra_directory_urls":[]})"));
  for (const std::string& text : {compact, serialize_settings_pretty(s)}) {
    auto back = deserialize_settings(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, s);
  }
  EXPECT_TRUE(serialize_settings_pretty(s).starts_with("{\n  \"directory_url\": \"https://d/é\",\n"));
}

}  // namespace
}  // namespace tarnavel::app
