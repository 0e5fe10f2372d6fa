/*
 * Maps library entries, their rules and their downloads to JSON through field tables, from which
 * the macros below produce the codecs declared in the header. One member, "clientreq", is outside
 * these tables and has its own writer.
 */
#include "corvane/game/library.hpp"

#include "corvane/game/codec_support.hpp"

namespace json = platform::json;
using namespace corvane::game;

// Gives the JSON text for each action. A new RuleAction value needs a pair here as well.
template <>
struct platform::json::EnumNames<RuleAction> {
  static constexpr std::array values{std::pair{RuleAction::allow, std::string_view("allow")},
                                     std::pair{RuleAction::disallow, std::string_view("disallow")}};
};

template <>
struct platform::json::Record<OsRule> {
  static constexpr std::string_view name = "OsRule";
  static constexpr auto fields = std::tuple{
      field("name", &OsRule::name).optional(),
      field("version", &OsRule::version).optional(),
      field("arch", &OsRule::arch).optional(),
  };
};

// The action is required, while the conditions may be absent. The features go through
// SortedValueCodec, so their keys are sorted on reading and may come back in a different order
// than in the source document.
template <>
struct platform::json::Record<LibraryRule> {
  static constexpr std::string_view name = "LibraryRule";
  static constexpr auto fields = std::tuple{
      field("action", &LibraryRule::action),
      field("os", &LibraryRule::os).optional(),
      field("features", &LibraryRule::features).optional().with<OptionalOf<SortedValueCodec>>(),
  };
};

// Only the URL is required, so code that uses the digest, size or path must handle their absence.
template <>
struct platform::json::Record<ArtifactInfo> {
  static constexpr std::string_view name = "ArtifactInfo";
  static constexpr auto fields = std::tuple{
      field("sha1", &ArtifactInfo::sha1).optional(),
      field("size", &ArtifactInfo::size).optional(),
      field("path", &ArtifactInfo::path).optional(),
      field("url", &ArtifactInfo::url),
  };
};

template <>
struct platform::json::Record<LibraryDownloads> {
  static constexpr std::string_view name = "LibraryDownloads";
  static constexpr auto fields = std::tuple{
      field("artifact", &LibraryDownloads::artifact).optional(),
      field("classifiers", &LibraryDownloads::classifiers).optional(),
  };
};

// "url" and "loader" may be left off the end of the array form.
template <>
struct platform::json::Record<Library> {
  static constexpr std::string_view name = "Library";
  static constexpr auto fields = std::tuple{
      field("name", &Library::name),
      field("rules", &Library::rules).optional(),
      field("natives", &Library::natives).optional(),
      field("downloads", &Library::downloads).optional(),
      field("url", &Library::url).defaulted(),
      field("loader", &Library::loader).defaulted(),
  };
};

// These stand after the tables they use. LibraryDownloads has a table but no line here, as the
// header declares no codec for it.
TARNAVEL_JSON_RECORD_CODEC(corvane::game::OsRule)
TARNAVEL_JSON_RECORD_CODEC(corvane::game::LibraryRule)
TARNAVEL_JSON_RECORD_CODEC(corvane::game::ArtifactInfo)
TARNAVEL_JSON_RECORD_CODEC(corvane::game::Library)

namespace corvane::game {

// Expects an object to be open in the writer. The key is written even when there is no value,
// which keeps "absent" (null) distinct from false.
void write_clientreq_key(platform::json::Writer& w, const std::optional<bool>& clientreq) {
  w.key("clientreq");
  // Tests whether a value is present, not whether it is true: an optional holding false takes this
  // branch and writes false.
  if (clientreq)
    w.boolean(*clientreq);
  else
    w.null();
}

}  // namespace corvane::game
