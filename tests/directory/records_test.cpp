/*
 * Checks how directory replies are decoded into records and written back as JSON. The failure
 * cases compare the reader's exact message with its line and column. The others cover what is
 * tolerated, such as unknown keys, trailing whitespace and arrays in place of objects, and how
 * absent fields are written.
 */
#include "directory/records.hpp"

#include <gtest/gtest.h>

namespace tarnavel::directory {
namespace {

// A text that decodes by mistake yields "(decoded)", so the comparison fails readably instead of
// asking a success for its error.
template <class T>
std::string error_of(const platform::Result<T>& r) {
  return r ? std::string("(decoded)") : r.error().message();
}

TEST(DirectoryRecords, DecodeFailuresCarryTheReadersMessage) {
  struct Case {
    // The parsers return different types. Lambdas without captures convert to this one pointer
    // type, which lets them share a table.
    std::string (*run)(std::string_view);
    const char* text;
    const char* message;
  };
  // Columns count from 1 and name the last character read: in the first case the closing quote of
  // the second key is character 23. Empty input gives column 0.
  const Case cases[] = {
      {[](std::string_view t) { return error_of(parse_dir_session(t)); }, R"({"token":"vq_a","token":"vq_b"})",
       "duplicate field `token` at line 1 column 23"},
      {[](std::string_view t) { return error_of(parse_dir_session(t)); }, "[]",
       "invalid length 0, expected struct DirSession with 1 element at line 1 column 2"},
      {[](std::string_view t) { return error_of(parse_admins_list(t)); }, R"({"admins":null})",
       "invalid type: null, expected a sequence at line 1 column 14"},
      {[](std::string_view t) { return error_of(parse_admin_entry(t)); }, R"({"username":"u"})",
       "missing field `uuid` at line 1 column 16"},
      {[](std::string_view t) { return error_of(parse_list_response(t)); }, R"({"servers":[]} x)",
       "trailing characters at line 1 column 16"},
      {[](std::string_view t) { return error_of(parse_hosts(t)); }, "7",
       "invalid type: integer `7`, expected struct Hosts at line 1 column 1"},
      {[](std::string_view t) { return error_of(parse_whitelist_entry(t)); }, "",
       "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(c.text), c.message) << c.text;
}

TEST(DirectoryRecords, UnknownKeysAreSkippedAndTrailingSpaceAccepted) {
  auto list = parse_list_response(R"({"total":3,"servers":[],"meta":{"a":[1,{}]}} )"
                                  "\n");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_TRUE(list->servers.empty());
  // A record may also arrive as an array of its fields in order: the outer array is the record,
  // the inner one its list of hosts.
  auto hosts = parse_hosts(R"([["https://h.example"]])");
  ASSERT_TRUE(hosts);
  EXPECT_EQ(hosts->hosts, std::vector<std::string>{"https://h.example"});
}

TEST(DirectoryRecords, EntriesAndAdminListAreWrittenInFieldOrderWithNulls) {
  auto entry = parse_whitelist_entry(R"({"uuid":"u1"})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(whitelist_entry_json(*entry), R"({"uuid":"u1","username":null})");
  // A short array passes as long as the fields it leaves out are optional.
  auto short_array = parse_admin_entry(R"(["u2"])");
  ASSERT_TRUE(short_array);
  EXPECT_FALSE(short_array->username);

  for (const char* empty : {"{}", R"({"admins":[]})"}) {
    auto admins = parse_admins_list(empty);
    ASSERT_TRUE(admins);
    EXPECT_EQ(*admins, AdminsList{});
  }
  auto admins = parse_admins_list(
      R"({"owner_uuid":"o","extra":true,"admins":[{"username":"Alex","uuid":"a"},{"uuid":"b"}]})");
  ASSERT_TRUE(admins) << admins.error().message();
  // Output order is fixed and ignores the input, where owner_uuid came first and Alex's username
  // preceded the uuid. The unknown key is gone and absent names are null.
  EXPECT_EQ(admins_list_json(*admins), R"({"admins":[{"uuid":"a","username":"Alex"},{"uuid":"b","username":null}],)"
                                       R"("owner_uuid":"o","owner_username":null})");
  EXPECT_EQ(whitelist_entries_json({}), "[]");
}

}  // namespace
}  // namespace tarnavel::directory
