/*
 * Checks how record arguments of commands are decoded from JSON, using the command table the
 * program itself registers. One table pairs JSON values with the exact error text expected, or
 * with none when they must decode. The later tests look into the decoded records, encode two of
 * them again, and try numbers at the edges of their types. The last one covers the stored form of
 * a session, which is read by a function of its own and is stricter about repeated keys.
 */
#include "app/args/device_code_response.hpp"
#include "app/args/game_launch_options.hpp"
#include "app/args/new_server.hpp"
#include "app/args/pack_descriptor.hpp"
#include "app/dispatcher.hpp"
#include "app/new_manual_server.hpp"
#include "app/session.hpp"
#include "commands/command_list.hpp"
#include "platform/json/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarnavel::app {
namespace {

// The command is looked up by name, so the argument names and record types under test are those of
// its registration. Changing a registration can therefore fail these tests without any change to a
// record. The error side is the plain message text, which the tests compare whole.
std::expected<Args, std::string> decode(const char* cmd, const std::string& args) {
  const Command* c = commands::command_table().find(cmd);
  EXPECT_NE(c, nullptr) << cmd;
  return decode_args(*c, args, false);
}

// `key` is used twice: as the member name in the JSON that is built and as the argument name in
// the expected error. `message` holds only the part after "invalid args ... for command ...: ",
// which the test puts in front itself.
struct Case {
  const char* cmd;
  const char* key;
  const char* value;    // the argument's JSON
  const char* message;  // the decoder's message; nullptr when it decodes
};

// Holds the 13 values a launch needs and leaves out server_address, server_port and java_path,
// which makes up the 16 elements of the array form. DecodedValues relies on those three being
// absent. The closing brace has to stay the last character, because the range test inserts members
// just before it.
const char* kOptions =
    R"({"game_dir":"/g","version":"1.20.1","loader_type":"fabric","loader_version":"0.15","username":"Steve",)"
    R"("uuid":"0123","access_token":"t","memory_min_mb":512,"memory_max_mb":4096,"width":854,"height":480,)"
    R"("fullscreen":false,"jvm_args":""})";

// A record may come as an object or as an array in field order. Unknown object keys such as "mine"
// are skipped, but surplus array elements are an error. An array may stop early only where the
// rest has defaults: seven elements make a NewServer with no tags, six fail. A merely nullable
// value has to be present in an array, so PackMeta with 9 elements fails although an object may
// leave out iconUrl. A default stands in for an absent value, not for null: "tags":null is
// refused.
const Case kCases[] = {
    // Device code: three required values, the rest defaulted.
    {"poll_token", "deviceCode", R"({"device_code":"d","user_code":"u","verification_uri":"v"})", nullptr},
    {"poll_token", "deviceCode", R"(["d","u","v"])", nullptr},
    {"poll_token", "deviceCode", R"({"device_code":"d","user_code":"u"})", "missing field `verification_uri`"},
    {"poll_token", "deviceCode", R"(["d","u"])",
     "invalid length 2, expected struct DeviceCodeResponse with 7 elements"},
    {"poll_token", "deviceCode", R"(["d","u","v",null,1,2,null,8])",
     "invalid length 8, expected fewer elements in array"},
    {"poll_token", "deviceCode", R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":-1})",
     "invalid value: integer `-1`, expected u64"},
    {"poll_token", "deviceCode", "null", "invalid type: null, expected struct DeviceCodeResponse"},
    // Launch options.
    {"launch_game", "options", kOptions, nullptr},
    {"launch_game", "options", R"({"game_dir":"/g"})", "missing field `version`"},
    {"launch_game", "options", R"(["/g","v","l","lv","u","id","t",null,null,1,2,3,4,true,null])",
     "invalid length 15, expected struct GameLaunchOptions with 16 elements"},
    {"launch_game", "options", R"(["/g","v","l","lv","u","id","t","h",25565,1,2,3,4,true,null,""])", nullptr},
    {"launch_game", "options", "\"x\"", "invalid type: string \"x\", expected struct GameLaunchOptions"},
    // Session: five required values.
    {"set_session", "session", R"({"access_token":"a","refresh_token":"","username":"u","uuid":"id","expires_at":-5})",
     nullptr},
    {"set_session", "session", R"({"access_token":"a","refresh_token":"","username":"u","uuid":"id","expires_at":1.5})",
     "invalid type: floating point `1.5`, expected i64"},
    {"set_session", "session", R"(["a","r","u","id"])", "invalid length 4, expected struct Session with 5 elements"},
    {"set_session", "session", R"(["a","r","u","id",1,2])", "invalid length 6, expected fewer elements in array"},
    {"set_session", "session", "true", "invalid type: boolean `true`, expected struct Session"},
    // Manual server: manifestUrl may be absent or null.
    {"add_manual_server", "server", R"({"name":"n","address":"a:1","minecraftVersion":"","loader":""})", nullptr},
    {"add_manual_server", "server", R"(["n","a",null,"1.20","fabric"])", nullptr},
    {"add_manual_server", "server", R"(["n","a",null,"1.20"])",
     "invalid length 4, expected struct NewManualServer with 5 elements"},
    {"add_manual_server", "server", R"({"name":"n","address":"a","loader":""})", "missing field `minecraftVersion`"},
    // New directory listing.
    {"create_server", "server",
     R"({"name":"n","description":null,"bannerUrl":null,"manifestUrl":"m","visibility":"public",)"
     R"("minecraftVersion":"1.20","loader":"forge","tags":["a"]})",
     nullptr},
    {"create_server", "server",
     R"({"name":"n","manifestUrl":"m","visibility":"public","minecraftVersion":"1.20","loader":"forge"})", nullptr},
    {"create_server", "server", R"({"name":"n","manifestUrl":"m","minecraftVersion":"1.20","loader":"forge"})",
     "missing field `visibility`"},
    {"create_server", "server", R"(["n",null,null,"m","public","1.20","forge"])", nullptr},
    {"create_server", "server", R"(["n",null,null,"m","public","1.20","forge",[],"x"])",
     "invalid length 9, expected fewer elements in array"},
    {"create_server", "server", R"(["n",null,null,"m","public","1.20"])",
     "invalid length 6, expected struct NewServer with 8 elements"},
    {"create_server", "server",
     R"({"name":"n","manifestUrl":"m","visibility":"public","minecraftVersion":"1.20","loader":"forge","tags":null})",
     "invalid type: null, expected a sequence"},
    {"create_server", "server",
     R"({"name":"n","manifestUrl":"m","visibility":"public","minecraftVersion":"1.20","loader":"forge","tags":[1]})",
     "invalid type: integer `1`, expected a string"},
    // Pack descriptor, its metadata and files.
    {"pack_install_client", "pack",
     R"({"meta":{"source":"modrinth","sourceId":"","name":"P","version":"1",)"
     R"("author":"","summary":"","mcVersion":"1.20.1","loader":"fabric","loaderVersion":"0.15"},)"
     R"("archivePath":"/p.mrpack","overridesRoot":"overrides","files":[],"mine":{"x":1}})",
     nullptr},
    {"pack_install_client", "pack",
     R"({"meta":["curseForge","1","P","1","a","s","1.20","forge","47",null],)"
     R"("archivePath":"/p.zip","overridesRoot":"","serverOverridesRoot":null,"files":[)"
     R"(["mods/a.jar","0a",null,10,["https://h/a.jar"],"required","unsupported",true,false],)"
     R"({"path":"1.2","size":0,"urls":[],"envClient":"optional","envServer":"required","required":false,)"
     R"("needsResolve":true}]})",
     nullptr},
    {"pack_install_client", "pack",
     R"({"meta":{"source":{"modrinth":null},"sourceId":"","name":"P","version":"1",)"
     R"("author":"","summary":"","mcVersion":"","loader":"","loaderVersion":""},"archivePath":"/p",)"
     R"("overridesRoot":"","files":[]})",
     nullptr},
    {"pack_install_client", "pack",
     R"({"meta":{"source":"Modrinth","sourceId":"","name":"P","version":"1",)"
     R"("author":"","summary":"","mcVersion":"","loader":"","loaderVersion":""},"archivePath":"/p",)"
     R"("overridesRoot":"","files":[]})",
     "unknown variant `Modrinth`, expected `curseForge` or `modrinth`"},
    {"pack_install_client", "pack",
     R"({"meta":["modrinth","","n","","","","","","",null],"archivePath":null,)"
     R"("overridesRoot":"","files":[]})",
     "invalid type: null, expected a string"},
    {"pack_install_client", "pack",
     R"({"meta":["modrinth","","n","","","","","","",null],"archivePath":"/p",)"
     R"("overridesRoot":""})",
     "missing field `files`"},
    {"pack_install_client", "pack",
     R"({"meta":["modrinth","","n","","","","","",""],"archivePath":"/p",)"
     R"("overridesRoot":"","files":[]})",
     "invalid length 9, expected struct PackMeta with 10 elements"},
    {"pack_scan_server", "pack", R"([["modrinth","","n","","","","","","",null],"/p","",null,null])",
     "invalid length 5, expected struct PackDescriptor with 6 elements"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([{"path":"a","urls":[],"envClient":"required","envServer":"required","required":true,)"
     R"("needsResolve":false}]])",
     "missing field `size`"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([["a",null,null,-1,[],"required","required",true,false]]])",
     "invalid value: integer `-1`, expected u64"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([["a",null,null,1,[],"both","required",true,false]]])",
     "unknown variant `both`, expected one of `required`, `optional`, `unsupported`"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([{"path":"a","size":0,"urls":[],"envClient":{"optional":null},"envServer":"required","required":true,)"
     R"("fileName":"x"}]])",
     "missing field `needsResolve`"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([{"path":"a","size":0,"urls":[],"envClient":{"optional":null},"envServer":"required","required":true,)"
     R"("needsResolve":false}]])",
     nullptr},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([["a",null,null,1.5,[],"required","required",true,false]]])",
     "invalid type: floating point `1.5`, expected u64"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([["a",null,null,"12",[],"required","required",true,false]]])",
     "invalid type: string \"12\", expected u64"},
    {"pack_scan_server", "pack",
     R"([["modrinth","","n","","","","","","",null],"/p","",null,null,)"
     R"([["a",null,null,1,[],"required","required",true,false,0]]])",
     "invalid length 10, expected fewer elements in array"},
};

// The other arguments of each command, so only the record under test fails.
std::string with_others(const char* cmd, const char* key, const char* value) {
  // Stays empty for the other commands, whose accepted rows decode with the record as the sole
  // argument.
  std::string others;
  // The trailing comma belongs here because the tested key follows directly: the result is
  // {"directoryUrl":"d","accessToken":"t","server":...}.
  if (std::string_view(cmd) == "create_server") others = R"("directoryUrl":"d","accessToken":"t",)";
  return "{" + others + "\"" + key + "\":" + value + "}";
}

TEST(RecordArgs, DecodeOrRejectWithTheRecordDecodersMessage) {
  for (const auto& c : kCases) {
    // All rows share the same assertions, so the command and its JSON are what tell a failing row
    // apart.
    SCOPED_TRACE(std::string(c.cmd) + " " + c.value);
    auto args = decode(c.cmd, with_others(c.cmd, c.key, c.value));
    if (!c.message) {
      // The streamed text is evaluated only when the expectation fails, which is the one case
      // where error() may be called.
      EXPECT_TRUE(args.has_value()) << args.error();
    } else {
      // This must be an ASSERT: error() on a result that holds a value is undefined. It also
      // leaves the test, so rows after a wrongly accepted one do not run.
      ASSERT_FALSE(args.has_value());
      // For the four-element session the full text is "invalid args `session` for command
      // `set_session`: invalid length 4, expected struct Session with 5 elements".
      EXPECT_EQ(args.error(), fmt::format("invalid args `{}` for command `{}`: {}", c.key, c.cmd, c.message));
    }
  }
}

TEST(RecordArgs, DecodedValues) {
  // Only the three required values are given, so the comparison below pins the defaults of the
  // other four: none, 0, 5 and none.
  auto dc = decode("poll_token", R"({"deviceCode":["d","u","v"]})");
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->record<args::DeviceCodeResponse>("deviceCode"),
            (args::DeviceCodeResponse{"d", "u", "v", std::nullopt, 0, 5, std::nullopt}));

  auto lo = decode("launch_game", std::string(R"({"options":)") + kOptions + "}");
  ASSERT_TRUE(lo);
  const auto& o = lo->record<args::GameLaunchOptions>("options");
  EXPECT_EQ(o.memory_max_mb, 4096u);
  // Keys missing from kOptions must come out as no value at all, not as an empty string or port 0.
  EXPECT_FALSE(o.server_address.has_value());
  EXPECT_FALSE(o.server_port.has_value());
  EXPECT_FALSE(o.java_path.has_value());

  // An explicit null for manifestUrl has to give the same as leaving it out. The unknown key
  // "extra" carries a nested array and object, so skipping it means skipping a whole value, not
  // one token.
  auto ms = decode("add_manual_server", R"({"server":{"name":"n","address":"h","manifestUrl":null,)"
                                        R"("minecraftVersion":"1.20","loader":"fabric","extra":[{}]}})");
  ASSERT_TRUE(ms);
  EXPECT_EQ(ms->record<NewManualServer>("server"), (NewManualServer{"n", "h", std::nullopt, "1.20", "fabric"}));
}

TEST(RecordArgs, NewServerBodyHoldsAllEightKeysInByteOrder) {
  // Seven elements leave out the tags, and the two nulls are the description and the banner, in
  // the record's field order.
  auto ns = decode("create_server", R"({"directoryUrl":"d","accessToken":"t","server":)"
                                    R"(["n",null,null,"m","public","1.20","forge"]})");
  ASSERT_TRUE(ns) << ns.error();
  const auto& server = ns->record<args::NewServer>("server");
  EXPECT_TRUE(server.tags.empty());
  // The body is compared as text, so key order counts: it is sorted by name, not the field order
  // the array above uses. Absent values are written as null and missing tags as [], so the eight
  // keys are there even for a sparse listing.
  EXPECT_EQ(args::new_server_body(server), R"({"bannerUrl":null,"description":null,"loader":"forge","manifestUrl":"m",)"
                                           R"("minecraftVersion":"1.20","name":"n","tags":[],"visibility":"public"})");
  // Each field has a value of its own, so two swapped fields would show: "d" is the second field
  // and "b" the third, yet bannerUrl is written before description.
  args::NewServer full{"n", "d", "b", "m", "private", "1.21", "fabric", {"x", "y"}};
  EXPECT_EQ(args::new_server_body(full),
            R"({"bannerUrl":"b","description":"d","loader":"fabric","manifestUrl":"m",)"
            R"("minecraftVersion":"1.21","name":"n","tags":["x","y"],"visibility":"private"})");
}

// Feeds the meta and the file as arrays and expects objects back, so the input form leaves no
// trace in the output.
TEST(RecordArgs, PackDescriptorWritesEveryKeyWithNullForAbsentValues) {
  auto pd = decode("pack_install_client",
                   R"({"pack":{"meta":["modrinth","","P","1","","","1.20","","",null],"archivePath":"/p",)"
                   R"("overridesRoot":"o","files":[["m/a.jar",null,null,3,["u"],"required","optional",true,false]]}})");
  ASSERT_TRUE(pd) << pd.error();
  const auto& pack = pd->record<args::PackDescriptor>("pack");
  EXPECT_FALSE(pack.server_overrides_root);
  // The two environment values differ on purpose: "required" comes first for the client and
  // "optional" second for the server, so a mix-up of the neighbouring fields would fail here.
  EXPECT_EQ(pack.files.at(0).env_server, args::EnvSupport::optional);
  // Keys come out in field order here, unlike the sorted body of a new server. serverOverridesRoot
  // and serverPackUrl were not in the input at all and are still written, as null, just like the
  // hashes that were given as null.
  EXPECT_EQ(platform::json::encode(pack),
            R"({"meta":{"source":"modrinth","sourceId":"","name":"P","version":"1","author":"","summary":"",)"
            R"("mcVersion":"1.20","loader":"","loaderVersion":"","iconUrl":null},"archivePath":"/p",)"
            R"("overridesRoot":"o","serverOverridesRoot":null,"serverPackUrl":null,"files":[{"path":"m/a.jar",)"
            R"("sha1":null,"sha512":null,"size":3,"urls":["u"],"envClient":"required","envServer":"optional",)"
            R"("required":true,"needsResolve":false}]})");
}

TEST(RecordArgs, GameLaunchPortAndSizesAreRangeChecked) {
  // The limits are tried from both sides: 65535 is the largest u16 and 65536 the first value
  // beyond it, and 4294967296 is 2^32, one more than a u32 holds. A number written with a fraction
  // is refused even when it is whole, as 8080.0 shows. Null is fine for the optional port but not
  // for a required boolean or string.
  const std::pair<const char*, const char*> cases[] = {
      {R"("server_port":65535)", nullptr},
      {R"("server_port":null)", nullptr},
      {R"("server_port":65536)", "invalid value: integer `65536`, expected u16"},
      {R"("server_port":-1)", "invalid value: integer `-1`, expected u16"},
      {R"("server_port":8080.0)", "invalid type: floating point `8080.0`, expected u16"},
      {R"("width":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"("fullscreen":null)", "invalid type: null, expected a boolean"},
      {R"("game_dir":null)", "invalid type: null, expected a string"},
  };
  for (auto [member, message] : cases) {
    SCOPED_TRACE(member);
    // Appended last: of two equal keys in a parsed value the last one wins.
    std::string options = kOptions;
    // Inserts before the closing brace, so the end of kOptions turns from "jvm_args":""} into
    // "jvm_args":"","server_port":65535}. For width, fullscreen and game_dir this makes a second,
    // equal key, and the case tests its value only because the later one wins.
    options.insert(options.size() - 1, std::string(",") + member);
    auto args = decode("launch_game", R"({"options":)" + options + "}");
    if (!message) {
      EXPECT_TRUE(args) << args.error();
    } else {
      // Stops before error() is read from a result that decoded, which would be undefined.
      ASSERT_FALSE(args);
      EXPECT_EQ(args.error(), std::string("invalid args `options` for command `launch_game`: ") + message);
    }
  }
}

TEST(SessionRecord, CompactFormRoundTrips) {
  // Positional, in the order the keys are written below. A reordering of the fields would change
  // the stored text as well as this line.
  Session s{"acc", "ref", "Steve", "0123456789abcdef0123456789abcdef", 1700000000};
  const std::string text = serialize_session(s);
  EXPECT_EQ(text, R"({"access_token":"acc","refresh_token":"ref","username":"Steve",)"
                  R"("uuid":"0123456789abcdef0123456789abcdef","expires_at":1700000000})");
  // Blanks, line breaks and tabs around the object must not matter when a session is read back.
  auto back = deserialize_session(" \n" + text + "\t");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  // Here a repeated key is an error, whereas the launch options above let the last one win. The
  // other required keys are missing too, so the duplicate has to be reported as soon as it is met,
  // not after the object has been read.
  auto dup = deserialize_session(R"({"access_token":"a","access_token":"b"})");
  ASSERT_FALSE(dup);
  // Column 34 is the closing quote of the second "access_token": the first member and its comma
  // end at column 20, and the quoted key takes the next 14.
  EXPECT_EQ(dup.error().message(), "duplicate field `access_token` at line 1 column 34");
}

}  // namespace
}  // namespace tarnavel::app
