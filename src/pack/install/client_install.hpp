// Installing an opened pack as a local instance: the client files fetched
// into the pack's work folder, copied into the instance folder, the
// overrides laid over them and instance.json written last.
#pragma once

#include "app/args/pack_descriptor.hpp"
#include "app/endpoints.hpp"
#include "app/instances.hpp"
#include "app/progress.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::pack::install {

// <data>/instances/<slug>, where the slug is that of "name-version", the same
// as the work folder's. An existing instance folder is never emptied: it
// holds the player's worlds and settings.
platform::runtime::Task<platform::Result<app::InstanceInfo>> pack_install_client(tarnavel::app::Endpoints endpoints,
                                                                                 app::ProgressSink sink,
                                                                                 app::args::PackDescriptor pack);

}  // namespace tarnavel::pack::install
