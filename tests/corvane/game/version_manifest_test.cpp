/*
 * Checks decoding of the version manifest and lookup of an entry by id. Small documents built
 * around a fixed "latest" object cover what the decoder accepts, what it ignores and the exact
 * wording of its errors. A fixture covers a fuller manifest.
 */
#include <gtest/gtest.h>

#include "corvane/game/version_manifest.hpp"
#include "doc_test_support.hpp"

namespace corvane::game {
namespace {

using namespace testing;

constexpr auto parse_version_manifest = [](std::string_view t) { return parse_mojang_version_manifest(t); };

// The text is placed between the brackets as it is, so several entries need their own commas and
// an empty text gives an empty array.
std::string with_versions(std::string_view versions) {
  return R"({"latest":{"release":"a","snapshot":"b"},"versions":[)" + std::string(versions) + "]}";
}

TEST(VersionManifest, DecodesTheFixtureAndLooksUpFirstMatch) {
  auto m = parse_version_manifest(fixture("version_manifest.json"));
  ASSERT_TRUE(m) << platform::error_string(m.error());
  EXPECT_EQ(m->latest, (LatestVersions{"1.21.4", "25w02a"}));
  ASSERT_EQ(m->versions.size(), 3u);
  const VersionEntry* e = m->find("1.21.4");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, "release");
  EXPECT_EQ(e->release_time, "2024-12-03T10:12:57+00:00");
  // The id must match exactly; a trailing space is enough to find nothing, which is reported as a
  // null pointer.
  EXPECT_EQ(m->find("1.21.4 "), nullptr);
  EXPECT_EQ(m->find("1.21.4")->url.substr(0, 8), "https://");

  // A repeated id is not a decoding error. Lookup returns the earlier entry, here the one with url
  // "u1".
  auto twice = parse_version_manifest(
      with_versions(R"({"id":"x","type":"1","url":"u1","time":"t","releaseTime":"r"},)"
                    R"({"id":"x","type":"2","url":"u2","time":"t","releaseTime":"r"})"));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->find("x")->url, "u1");
  auto empty = parse_version_manifest(with_versions(""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->versions.empty());
  EXPECT_EQ(empty->find("a"), nullptr);
}

TEST(VersionManifest, ArrayFormAndDroppedKeys) {
  auto m = parse_version_manifest(with_versions(R"(["1.0","release","u","t","r"])"));
  ASSERT_TRUE(m);
  // In array form the values are taken by position: id, type, url, time, releaseTime.
  EXPECT_EQ(m->versions[0], (VersionEntry{"1.0", "release", "u", "t", "r"}));
  // Unknown keys are ignored at every level, whatever their values, and whitespace may follow the
  // document. The last case writes the manifest itself as an array, with latest first and versions
  // second.
  expect_decodes(
      parse_version_manifest,
      {
          R"({"latest":{"release":"a","snapshot":"b","third":[1,{"x":null}]},"versions":[],"extra":{}})",
          with_versions(
              R"({"id":"x","type":"y","url":"u","time":"t","releaseTime":"r","sha1":"s","complianceLevel":1})"),
          with_versions("") + "\n\n \t\r\n",
          R"([["a","b"],[]])",
      });
}

TEST(VersionManifest, Errors) {
  // A known key may not appear twice, even with equal values. When several fields are missing, the
  // first in declared order is named: the second case lacks both url and time, and the message is
  // about url.
  expect_errors(
      parse_version_manifest,
      {
          {with_versions(R"({"id":"x","type":"y","url":"u","time":"t"})"), "missing field `releaseTime`"},
          {with_versions(R"({"id":"x","type":"y","releaseTime":"r"})"), "missing field `url`"},
          {R"({"latest":{"release":"a","snapshot":"b"},"latest":{"release":"a","snapshot":"b"},"versions":[]})",
           "duplicate field `latest`"},
          {with_versions(R"({"id":"x","type":"y","url":null,"time":"t","releaseTime":"r"})"),
           "invalid type: null, expected a string"},
          {with_versions(R"(["1.0","release"])"), "invalid length 2, expected struct VersionEntry with 5 elements"},
          {R"({"latest":["a"],"versions":[]})", "invalid length 1, expected struct LatestVersions with 2 elements"},
          {R"({"latest":{"release":"a","snapshot":"b"},"versions":{}})", "invalid type: map, expected a sequence"},
          {R"({"latest":{"release":"a","snapshot":"b"},"versions":null})", "invalid type: null, expected a sequence"},
          {R"({"versions":[]})", "missing field `latest`"},
          {"7", "invalid type: integer `7`, expected struct MojangVersionManifest"},
          {with_versions("7"), "invalid type: integer `7`, expected struct VersionEntry"},
          {with_versions("") + " {}", "trailing characters"},
      });
}

}  // namespace
}  // namespace corvane::game
