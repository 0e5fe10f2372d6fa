// The loader objects the program's preparation uses, bound to the loader
// services of one Endpoints record.
#pragma once

#include <functional>
#include <memory>

#include "app/endpoints.hpp"
#include "corvane/launcher/loader.hpp"
#include "corvane/loader/library.hpp"

namespace corvane::loader {

// The endpoints' loader services, with its test network on every transfer.
LoaderSources loader_sources(const tarnavel::app::Endpoints& endpoints);

// The installer of `type`: Fabric, legacy Fabric, Quilt, NeoForge, and Forge
// for every other value.
std::unique_ptr<launcher::Loader> create_loader(launcher::LoaderType type, const LoaderSources& sources);

// create_loader over fixed sources, as the preparation steps take it.
std::function<std::unique_ptr<launcher::Loader>(launcher::LoaderType)> loader_factory(LoaderSources sources);

}  // namespace corvane::loader
