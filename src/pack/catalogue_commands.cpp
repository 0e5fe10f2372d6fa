/*
 * Exposes catalogue search and version listing as named commands. Registration gives each command
 * its argument list, a handler and the shape of its result; the handler reads the arguments and
 * starts a coroutine, which awaits the catalogue operation and encodes the outcome as a reply.
 */
#include "pack/catalogue_commands.hpp"

#include "app/result_shape.hpp"
#include "pack/catalogue.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::pack {
namespace {

// Turns either outcome into a reply: an error is passed on unchanged, a value is encoded as JSON
// through the record codecs declared in the catalogue header.
template <class T>
app::Reply answer(platform::Result<T> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return platform::json::encode(*result);
}

// The credentials are fetched anew for each call rather than captured at registration.
Task<app::Reply> run_search(tarnavel::app::Endpoints endpoints, std::string source, std::string query) {
  auto searching = pack_search(std::move(endpoints), app::credentials(), std::move(source), std::move(query));
  auto result = co_await std::move(searching);
  co_return answer(std::move(result));
}

Task<app::Reply> run_versions(tarnavel::app::Endpoints endpoints, std::string source, std::string project_id,
                              std::optional<std::string> mc_version) {
  auto listing = pack_versions(std::move(endpoints), app::credentials(), std::move(source), std::move(project_id),
                               std::move(mc_version));
  auto result = co_await std::move(listing);
  co_return answer(std::move(result));
}

}  // namespace

void register_catalogue_commands(app::CommandTable& table, tarnavel::app::Endpoints endpoints) {
  // The handler captures its own copy of `endpoints`, since it runs after this function has
  // returned, and each call copies it again into the task.
  table.add_task(
      "pack_search", {app::text_arg("source"), app::text_arg("query")},
      [endpoints](app::Invocation inv) {
        return run_search(endpoints, inv.args.text("source"), inv.args.text("query"));
      },
      app::result_of<std::vector<PackSearchHit>>());
  // Only "mcVersion" may be left out; it then reaches the catalogue as an absent filter.
  table.add_task(
      "pack_versions", {app::text_arg("source"), app::text_arg("projectId"), app::optional_text_arg("mcVersion")},
      [endpoints](app::Invocation inv) {
        return run_versions(endpoints, inv.args.text("source"), inv.args.text("projectId"),
                            inv.args.optional_text("mcVersion"));
      },
      app::result_of<std::vector<PackVersion>>());
}

}  // namespace tarnavel::pack
