/*
 * Binds the installer records to their JSON keys and parses or writes them through the shared JSON
 * library. Each Record specialization lists one type's keys, and the functions at the end rely on
 * those lists. An install profile takes two steps: deserialize_forge_profile_from_value builds it,
 * then read_processor_outputs goes over the same value again for the "outputs" that the
 * processor's key list leaves out.
 */
#include "corvane/loader/forge_records.hpp"

#include "platform/json/json.hpp"

namespace corvane::loader {
using Args = ForgeArguments;
using Version = ForgeVersionSection;
using Processor = ForgeProcessor;
using Data = ProfileDataEntry;
using Install = ForgeInstallSection;
using Profile = ForgeProfile;
}  // namespace corvane::loader

namespace cl = corvane::loader;

// The specializations stand ahead of the functions that decode, because C++ requires one to be
// declared before its first use.
template <>
struct platform::json::Record<cl::Args> {
  static constexpr std::string_view name = "ForgeArguments";
  static constexpr auto fields = std::tuple{field("game", &cl::Args::game).defaulted(),
                                            field("jvm", &cl::Args::jvm).defaulted()};
};

template <>
struct platform::json::Record<cl::Version> {
  static constexpr std::string_view name = "ForgeVersionSection";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::tuple{field("id", &cl::Version::id).optional(),
                                            field("libraries", &cl::Version::libraries).optional(),
                                            field("mainClass", &cl::Version::mainClass).optional(),
                                            field("minecraftArguments", &cl::Version::minecraftArguments).optional(),
                                            field("arguments", &cl::Version::arguments).optional()};
  // Takes the keys not listed above, so reading and writing a version file keeps settings this
  // program does not know. A key added to the list no longer lands in `extra`.
  static constexpr Object cl::Version::*extra = &cl::Version::extra;
};

// A processor decoded through this list has empty `outputs` until read_processor_outputs fills
// them.
template <>
struct platform::json::Record<cl::Processor> {
  static constexpr std::string_view name = "ForgeProcessor";
  static constexpr auto fields = std::tuple{
      field("jar", &cl::Processor::jar), field("classpath", &cl::Processor::classpath),
      field("args", &cl::Processor::args), field("sides", &cl::Processor::sides).defaulted()};
};

template <>
struct platform::json::Record<cl::Data> {
  static constexpr std::string_view name = "ProfileDataEntry";
  static constexpr auto fields = std::tuple{field("client", &cl::Data::client),
                                            field("server", &cl::Data::server).defaulted()};
};

template <>
struct platform::json::Record<cl::Install> {
  static constexpr std::string_view name = "ForgeInstallSection";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::tuple{
      field("libraries", &cl::Install::libraries).optional(), field("json", &cl::Install::json).optional(),
      field("path", &cl::Install::path).optional(),           field("filePath", &cl::Install::filePath).optional(),
      field("minecraft", &cl::Install::minecraft).optional(), field("processors", &cl::Install::processors).optional()};
  static constexpr Object cl::Install::*extra = &cl::Install::extra;
};

// The key is "file_path" here but "filePath" in the install section; the two are not
// interchangeable.
template <>
struct platform::json::Record<cl::Profile> {
  static constexpr std::string_view name = "ForgeProfile";
  static constexpr auto fields = std::tuple{field("install", &cl::Profile::install).defaulted(),
                                            field("version", &cl::Profile::version).defaulted(),
                                            field("data", &cl::Profile::data).defaulted(),
                                            field("file_path", &cl::Profile::file_path).defaulted(),
                                            field("path", &cl::Profile::path).defaulted(),
                                            field("processors", &cl::Profile::processors).defaulted(),
                                            field("libraries", &cl::Profile::libraries).defaulted(),
                                            field("versionInfo", &cl::Profile::versionInfo).defaulted()};
};

namespace corvane::loader {

namespace json = platform::json;

platform::Result<ForgeVersionSection> parse_forge_version_section(std::span<const std::uint8_t> bytes) {
  return json::decode<ForgeVersionSection>(bytes);
}

platform::Result<ForgeVersionSection> parse_forge_version_section(std::string_view text) {
  return json::decode<ForgeVersionSection>(text);
}

platform::Result<ForgeProfile> deserialize_forge_profile_from_value(json::Value value) {
  return json::decode_value<ForgeProfile>(value);
}

// To be called once per profile: the pairs are appended, so a second call would double them. Only
// the top-level "processors" are read, not those of the install section.
void read_processor_outputs(const json::Value& value, ForgeProfile& profile) {
  const json::Value* listed = value.find("processors");
  const json::Array* array = listed ? listed->if_array() : nullptr;
  if (!array || !profile.processors) return;
  // Entry i of the array belongs to processor i, and the loop stops at the shorter list. An entry
  // without an "outputs" object is passed over without shifting the rest.
  for (std::size_t i = 0; i < array->size() && i < profile.processors->size(); ++i) {
    const json::Value* outputs = (*array)[i].find("outputs");
    const json::Object* map = outputs ? outputs->if_object() : nullptr;
    if (!map) continue;
    // Texts are stored unresolved: {"{PATCHED}": "{PATCHED_SHA}"} gives that pair, which
    // processor_outputs later looks up in `data`. A digest that is not a string is skipped.
    for (const auto& [key, sha1] : *map)
      if (const std::string* text = sha1.if_string()) (*profile.processors)[i].outputs.emplace_back(key, *text);
  }
}

std::string serialize_forge_version_section_pretty(const ForgeVersionSection& section) {
  return json::encode(section, json::WriteOptions{json::Style::pretty, true});
}

}  // namespace corvane::loader
