// Opening a pack: an archive on disk read into its descriptor, CurseForge
// references resolved with the stored key.
#pragma once

#include "app/args/pack_descriptor.hpp"
#include "app/credentials.hpp"
#include "app/endpoints.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"

#include <string>

namespace tarnavel::pack::install {

platform::runtime::Task<platform::Result<app::args::PackDescriptor>> pack_open(::app::Endpoints endpoints,
                                                                               app::CredentialStore& store,
                                                                               std::string path);

}  // namespace tarnavel::pack::install
