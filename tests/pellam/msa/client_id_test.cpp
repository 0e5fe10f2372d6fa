/*
 * Checks which client id the device flow uses and how GUID ids are told from title ids. The
 * environment variable wins when it holds usable text, otherwise the built-in id is used. The last
 * test changes the process environment, so it must leave the variable unset for whatever runs
 * after it.
 */
#include "pellam/msa/client_id.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pellam::msa {
namespace {

TEST(ClientIdTest, BuiltInIdIsATitleId) {
  EXPECT_EQ(kBuiltInClientId.size(), 16u);
  EXPECT_FALSE(is_guid_client_id(kBuiltInClientId));
}

TEST(ClientIdTest, GuidForm) {
  struct Case {
    std::string id;
    bool guid;
  };
  // Case is ignored, but hyphen positions are not: 6a3728d-627a3 keeps the total at 36 characters
  // with the first hyphen one place early, and fails.
  const Case cases[] = {
      {"6a3728d6-27a3-4180-99bb-479895b8f88e", true},
      {"6A3728D6-27A3-4180-99BB-479895B8F88E", true},
      {"6a3728D6-27a3-4180-99Bb-479895b8f88e", true},
      {"6a3728g6-27a3-4180-99bb-479895b8f88e", false},
      {"6a3728d-627a3-4180-99bb-479895b8f88e", false},
      {"{6a3728d6-27a3-4180-99bb-479895b8f88e}", false},
      {"6a3728d6-27a3-4180-99bb-479895b8f88", false},
      {"00000000402b5328", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_guid_client_id(c.id), c.guid) << c.id;
}

TEST(ClientIdTest, EnvironmentOverride) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string expected;
  };
  // Unset, empty and non-UTF-8 values (the bytes ff fe) all fall back to the built-in id.
  const Case cases[] = {
      {nullptr, std::string(kBuiltInClientId)},
      {"", std::string(kBuiltInClientId)},
      {"\xff\xfe", std::string(kBuiltInClientId)},
      {"my-client", "my-client"},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv(kClientIdVariable, c.value, 1);
    else
      unsetenv(kClientIdVariable);
    EXPECT_EQ(device_flow_client_id(), c.expected);
  }
  unsetenv(kClientIdVariable);
}

}  // namespace
}  // namespace pellam::msa
