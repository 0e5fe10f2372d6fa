// The sign-in commands' flows: device-code sign-in (start and poll), the
// session refresh, and the session built from an account manager. Each call
// makes its own HTTP client and account manager and stores nothing.
#pragma once

#include <chrono>
#include <string>

#include "app/args/device_code_response.hpp"
#include "app/endpoints.hpp"
#include "app/session.hpp"
#include "pellam/java/manager.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/notify.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarnavel::auth {

using DeviceCode = app::args::DeviceCodeResponse;

// The account package's view of the sign-in hosts of `endpoints`.
pellam::java::AuthServices auth_services(const tarnavel::app::Endpoints& endpoints);

// "service::" + the Xbox Live user-authentication host + "::MBI_SSL".
std::string device_flow_scope(const tarnavel::app::Endpoints& endpoints);

// Asks for a device code; the page with the code filled in is
// verification_uri + "?otc=" + user_code.
platform::runtime::Task<platform::Result<DeviceCode>> start_device_login(tarnavel::app::Endpoints endpoints);

// Polls the token endpoint every `interval` seconds (at least 1, 5 more
// after each "slow_down"; a wait ends early when `wake` is notified) until a
// token, an error answer or the code's deadline, then runs the profile chain.
platform::runtime::Task<platform::Result<app::Session>> poll_token(tarnavel::app::Endpoints endpoints, DeviceCode code,
                                                                   platform::runtime::Notify wake);

// Renews the Microsoft token from `refresh_token` and runs the profile chain.
platform::runtime::Task<platform::Result<app::Session>> refresh_login(tarnavel::app::Endpoints endpoints,
                                                                      std::string refresh_token);

// get_profile, then get_msa_token, into a Session.
platform::runtime::Task<platform::Result<app::Session>> session_from_manager(pellam::java::AuthManager manager);

// Waits `seconds` (clamped to a range the clock can hold) or until `wake`
// is notified.
platform::runtime::Task<void> wait_poll_interval(platform::runtime::Notify wake, std::uint64_t seconds);

}  // namespace tarnavel::auth
