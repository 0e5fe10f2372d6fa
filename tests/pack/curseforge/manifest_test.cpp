/*
 * Checks how a CurseForge manifest is read from JSON text, down to the exact error wording and
 * column. Decoded file references then go through cf_file_refs_to_pack_files, which yields pack
 * files that still wait to be resolved. The gathering of class ids is tested apart from that, on a
 * parsed JSON array of mod records. The tests share no mutable state, so their order does not
 * matter.
 */
#include "pack/curseforge/manifest.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace tarnavel::pack::curseforge {
namespace {

namespace json = platform::json;

// One member without outer braces, ready to be spliced between other keys. The expected columns
// count on its 32 characters: 12 for the opening name part, 32 here and a closing brace make 45,
// so the stray x after a space is at column 47.
const std::string kMc = R"("minecraft":{"version":"1.20.1"})";

TEST(CfManifestTest, DecodesOrFails) {
  // A null message marks input that must decode. Records may also be arrays in field order with
  // trailing defaults left out: four elements are enough for a manifest, while three stop short of
  // minecraft. The spellings projectID and projectId fill one field, so giving both is a
  // duplicate.
  const std::pair<std::string, const char*> cases[] = {
      {"{\"name\":\"P\"," + kMc + "}", nullptr},
      {"{\"name\":\"P\",\"version\":null,\"author\":null," + kMc + ",\"x\":{\"y\":[1]}}", nullptr},
      {"{\"name\":\"P\",\"files\":null," + kMc + "}", "invalid type: null, expected a sequence at line 1 column 24"},
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name":"P"})", "missing field `minecraft` at line 1 column 12"},
      {"{\"name\":\"P\"," + kMc + ",\"files\":[{\"projectID\":1,\"projectId\":2,\"fileID\":3}]}",
       "duplicate field `projectID` at line 1 column 80"},
      {"{\"name\":\"P\"," + kMc + ",\"files\":[{\"required\":false}]}",
       "missing field `projectID` at line 1 column 72"},
      {"{\"name\":\"P\"," + kMc + ",\"files\":[{\"projectID\":1.0,\"fileID\":3}]}",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 70"},
      {"{\"name\":\"P\"," + kMc + ",\"files\":[{\"projectID\":\"1\",\"fileID\":3}]}",
       "invalid type: string \"1\", expected u64 at line 1 column 70"},
      {"{\"name\":\"P\"," + kMc + ",\"files\":[[1]]}",
       "invalid length 1, expected struct CfFileRef with 3 elements at line 1 column 57"},
      {R"(["P",null,null,{"version":"1"}])", nullptr},
      {R"(["P",null,null])", "invalid length 3, expected struct CfManifest with 6 elements at line 1 column 15"},
      {R"({"name":"P","minecraft":["1",[["forge-1"]]]})", nullptr},
      {R"({"name":"P","minecraft":{}})", "missing field `version` at line 1 column 26"},
      {std::string(128, '[') + std::string(128, ']'), "invalid type: sequence, expected a string at line 1 column 1"},
      {"{\"name\":\"P\"," + kMc + "} x", "trailing characters at line 1 column 47"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto r = deserialize_cf_manifest(text);
    if (!message) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      // This must be fatal, because the next line reads error(), which a successful result does
      // not have.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), message);
    }
  }
}

TEST(CfManifestTest, FieldsAndPendingFiles) {
  // Dropping the last brace of kMc reopens the minecraft object, so modLoaders lands inside it.
  auto m = deserialize_cf_manifest(
      R"({"name":"P",)" + kMc.substr(0, kMc.size() - 1) +
      R"(,"modLoaders":[{"id":"forge-47.2.0"},{"id":"neoforge-1","primary":true}]},)"
      R"("files":[{"projectId":123,"fileId":456},{"projectID":123,"fileID":456,"required":false}],"overrides":"ov"})");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_FALSE(m->version);
  EXPECT_EQ(m->overrides, "ov");
  EXPECT_FALSE(m->minecraft.mod_loaders[0].primary);
  EXPECT_TRUE(m->minecraft.mod_loaders[1].primary);
  auto files = cf_file_refs_to_pack_files(m->files);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(json::encode(files[0]),
            R"({"path":"123.456","sha1":null,"sha512":null,"size":0,"urls":[],"envClient":"required",)"
            R"("envServer":"required","required":true,"needsResolve":true})");
  EXPECT_FALSE(files[1].required);
  EXPECT_EQ(files[1].path, "123.456");
}

TEST(CfManifestTest, ClassIds) {
  auto data = json::parse(R"([{"id":1,"classId":6},{"id":2,"classId":null},{"id":3},{"id":4,"classId":-1},)"
                          R"({"id":5,"classId":"12"},{"id":6,"classId":12.0},7,null,{"id":1,"classId":12},)"
                          R"({"id":8,"classId":6552,"x":[]}])");
  ASSERT_TRUE(data);
  // The map starts with an entry to show that collecting adds to it. For id 1 the later class 12
  // replaces 6; null, negative, string and 12.0 class ids are passed over, as are elements that
  // are not objects.
  CfClassIds classes{{9, 1}};
  collect_cf_class_ids(*data->if_array(), classes);
  EXPECT_EQ(classes, (CfClassIds{{1, 12}, {8, 6552}, {9, 1}}));
}

}  // namespace
}  // namespace tarnavel::pack::curseforge
