#include "corvane/loader/factory.hpp"

#include <utility>

#include "corvane/loader/fabric.hpp"
#include "corvane/loader/quilt.hpp"

namespace corvane::loader {

using launcher::LoaderType;

LoaderSources loader_sources(const app::Endpoints& endpoints) {
  LoaderSources s;
  s.services = endpoints.loaders;
  s.downloads.hooks.test = endpoints.test;
  return s;
}

std::unique_ptr<launcher::Loader> create_loader(LoaderType type, const LoaderSources& sources) {
  switch (type) {
    case LoaderType::fabric:
      return std::make_unique<FabricLoader>(false, sources);
    case LoaderType::legacyfabric:
      return std::make_unique<FabricLoader>(true, sources);
    case LoaderType::quilt:
      return std::make_unique<QuiltLoader>(sources);
    case LoaderType::forge:
    case LoaderType::neoforge:
      break;
  }
  return launcher::create_loader(type);
}

std::function<std::unique_ptr<launcher::Loader>(LoaderType)> loader_factory(LoaderSources sources) {
  return [sources = std::move(sources)](LoaderType type) { return create_loader(type, sources); };
}

}  // namespace corvane::loader
