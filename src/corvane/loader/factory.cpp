/*
 * Binds the loader installers to one Endpoints record. loader_sources gathers the addresses and
 * the built-in Forge list once, and the function from loader_factory builds a new loader from its
 * own copy of them on each call.
 */
#include "corvane/loader/factory.hpp"

#include <utility>

#include "corvane/loader/profile_loader.hpp"
#include "corvane/loader/forge.hpp"
#include "corvane/loader/forge_builds.hpp"
#include "corvane/loader/neoforge.hpp"
#include "corvane/loader/quilt.hpp"

namespace corvane::loader {

using launcher::LoaderType;

LoaderSources loader_sources(const tarnavel::app::Endpoints& endpoints) {
  LoaderSources s;
  s.services = endpoints.loaders;
  s.downloads.hooks.test = endpoints.test;
  s.game_libraries = endpoints.game.libraries;
  s.builtin_forge_versions = std::string(builtin_forge_version_list());
  return s;
}

std::unique_ptr<launcher::Loader> create_loader(LoaderType type, const LoaderSources& sources) {
  switch (type) {
    case LoaderType::fabric: return std::make_unique<FabricLoader>(false, sources);
    case LoaderType::legacyfabric: return std::make_unique<FabricLoader>(true, sources);
    case LoaderType::quilt: return std::make_unique<QuiltLoader>(sources);
    case LoaderType::neoforge: return std::make_unique<NeoForgeInstaller>(sources);
    // Forge shares the return after the switch, so a value outside the enumerators also gives a
    // Forge installer instead of running off the end.
    case LoaderType::forge: break;
  }
  return std::make_unique<ForgeInstaller>(sources);
}

std::function<std::unique_ptr<launcher::Loader>(LoaderType)> loader_factory(LoaderSources sources) {
  return [sources = std::move(sources)](LoaderType type) { return create_loader(type, sources); };
}

}  // namespace corvane::loader
