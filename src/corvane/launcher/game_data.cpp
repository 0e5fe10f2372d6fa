/*
 * Maps GameData to and from JSON through one field table, used by parse_game_data for reading and
 * by serialize_game_data for writing, so both directions change together. LoaderType has a table
 * of its own, which also serves loader_type_name. As the record can stand in array form too, the
 * order of the fields is part of the format.
 */
#include "corvane/launcher/game_data.hpp"

#include "corvane/game/codec_support.hpp"

using corvane::game::OptionalOf;
using corvane::game::SortedValueCodec;
using corvane::launcher::GameData;
using corvane::launcher::LoaderType;

template <>
struct platform::json::EnumNames<LoaderType> {
  // These spellings are what a written record holds; changing one makes records written with the
  // old spelling unreadable.
  static constexpr std::array values{
      std::pair{LoaderType::forge, std::string_view("forge")},
      std::pair{LoaderType::neoforge, std::string_view("neoforge")},
      std::pair{LoaderType::fabric, std::string_view("fabric")},
      std::pair{LoaderType::legacyfabric, std::string_view("legacyfabric")},
      std::pair{LoaderType::quilt, std::string_view("quilt")},
  };
};

// Only the version document, the version id and the Java runtime are
// required; "minecraftLoader" and members 5 to 10 may also be left off the
// end of the array form.
template <>
struct platform::json::Record<GameData> {
  static constexpr std::string_view name = "GameData";
  // A new member belongs at the end and needs defaulted(). In the middle it would shift the later
  // positions of the array form, and without a default, records that lack it would no longer
  // parse.
  static constexpr auto fields = std::tuple{
      field("minecraftJson", &GameData::minecraft_json),
      field("minecraftLoader", &GameData::minecraft_loader).defaulted().with<OptionalOf<SortedValueCodec>>(),
      field("minecraftVersion", &GameData::minecraft_version),
      field("minecraftJava", &GameData::minecraft_java),
      field("loaderLibraries", &GameData::loader_libraries).defaulted(),
      field("loaderMainClass", &GameData::loader_main_class).defaulted(),
      field("loaderVersionId", &GameData::loader_version_id).defaulted(),
      field("loaderType", &GameData::loader_type).defaulted(),
      field("loaderExtraGameArgs", &GameData::loader_extra_game_args).defaulted(),
      field("loaderExtraJvmArgs", &GameData::loader_extra_jvm_args).defaulted(),
  };
};

namespace corvane::launcher {

std::string_view loader_type_name(LoaderType type) { return platform::json::enum_name(type); }

platform::Result<GameData> parse_game_data(std::string_view text) { return platform::json::decode<GameData>(text); }

void serialize_game_data(const GameData& data, std::string& out) {
  platform::json::Writer w(game::game_write_options(platform::json::Style::pretty));
  platform::json::Codec<GameData>::write(w, data);
  out += w.str();
}

}  // namespace corvane::launcher
