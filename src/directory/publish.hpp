// Publishing a file host: every server its index lists that no configured
// directory lists yet gets a listing on every directory.
#pragma once

#include "app/endpoints.hpp"
#include "directory/results.hpp"
#include "platform/runtime/runtime.hpp"

#include <chrono>
#include <string>

namespace tarnavel::directory {

// The request for the file host's index.
inline constexpr std::chrono::seconds kBackendIndexLimit{6};

// Fails only when the file host cannot be used ("backend URL is empty",
// "backend must be https (http is allowed for LAN hosts only)", "backend
// unreachable: {}", "backend /servers failed: {}", "invalid backend index:
// {}", "this backend hosts no servers", a refused redirect's own sentence).
// The account token never goes to the file host.
platform::runtime::Task<platform::Result<PublishReport>> publish_backend(tarnavel::app::Endpoints endpoints,
                                                                         std::string backend_url,
                                                                         std::string account_token);

}  // namespace tarnavel::directory
