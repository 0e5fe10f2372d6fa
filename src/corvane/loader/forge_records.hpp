// The records of a Forge or NeoForge installer: its install profile (the old
// form with "install" and "versionInfo", the newer one with "data",
// "processors" and "libraries") and the version JSON of an installed loader.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvane/loader/library.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"

namespace corvane::loader {

// Both lists keep their elements as read: strings, conditional objects,
// anything.
struct ForgeArguments {
  std::vector<platform::json::Value> game;
  std::vector<platform::json::Value> jvm;
};

struct ForgeVersionSection {
  std::optional<std::string> id;
  std::optional<std::vector<LoaderLibrary>> libraries;
  std::optional<std::string> mainClass;
  std::optional<std::string> minecraftArguments;
  std::optional<ForgeArguments> arguments;
  platform::json::Object extra;  // every other key, written back after the named ones
};

struct ForgeProcessor {
  std::string jar;
  std::vector<std::string> classpath;
  std::vector<std::string> args;
  // Absent: every side; an empty list: none.
  std::optional<std::vector<std::string>> sides;
  // The keyed form's "outputs": each file the processor makes (an argument
  // text, "{KEY}" naming a data entry) with the SHA-1 it must have (the same
  // kinds of text). Not part of the record's JSON forms: the install
  // profile's reader fills it from the profile's value.
  std::vector<std::pair<std::string, std::string>> outputs = {};
};

struct ProfileDataEntry {
  std::string client;
  std::optional<std::string> server;
};

struct ForgeInstallSection {
  std::optional<std::vector<LoaderLibrary>> libraries;
  std::optional<std::string> json;
  std::optional<std::string> path;
  std::optional<std::string> filePath;
  std::optional<std::string> minecraft;
  std::optional<std::vector<ForgeProcessor>> processors;
  platform::json::Object extra;  // kept, never written
};

struct ForgeProfile {
  std::optional<ForgeInstallSection> install;
  std::optional<ForgeVersionSection> version;
  std::optional<std::unordered_map<std::string, ProfileDataEntry>> data;
  std::optional<std::string> file_path;
  std::optional<std::string> path;
  std::optional<std::vector<ForgeProcessor>> processors;
  std::optional<std::vector<LoaderLibrary>> libraries;
  std::optional<ForgeVersionSection> versionInfo;
};

// A version JSON file's bytes; errors carry their position.
platform::Result<ForgeVersionSection> parse_forge_version_section(std::span<const std::uint8_t> bytes);
platform::Result<ForgeVersionSection> parse_forge_version_section(std::string_view text);

// An install profile already parsed (a string "version" removed by the
// caller); errors carry no position.
platform::Result<ForgeProfile> deserialize_forge_profile_from_value(platform::json::Value value);

// The "outputs" of every processor of the profile's value, in order, into
// `profile.processors` (which came from that value).
void read_processor_outputs(const platform::json::Value& value, ForgeProfile& profile);

// Two-space indented, no final line break; kept values with their object
// keys in ascending byte order.
std::string serialize_forge_version_section_pretty(const ForgeVersionSection& section);

}  // namespace corvane::loader
