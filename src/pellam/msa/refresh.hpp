// The Microsoft-account token step: renewing a token with its refresh token,
// and the manager's cached token that is renewed once it has expired.
#pragma once

#include <string>

#include "pellam/msa/auth_error.hpp"
#include "pellam/msa/cache.hpp"
#include "pellam/msa/msa_token.hpp"
#include "platform/http/client.hpp"
#include "platform/http/form.hpp"
#include "platform/runtime/runtime.hpp"

namespace pellam::msa {

using MsaCache = Cache<Expirable<MsaToken>>;

// The refresh-token grant's form: client_id, scope, grant_type,
// refresh_token, and client_secret only when the settings hold one.
platform::http::FormFields refresh_form(const AuthSettings& settings, const std::string& refresh_token);

// Judges the refresh answer (see refresh_msa_token); the expiry counts from
// now.
AuthResult<Expirable<MsaToken>> read_refresh_answer(const platform::Result<platform::http::Response>& answer);

// POSTs the refresh grant to the settings' token endpoint (30-second
// time-out). The answer is judged by its JSON whatever the status: string
// "error" and "error_description" members are a MicrosoftAccount error,
// anything else must decode as a token answer.
platform::runtime::Task<AuthResult<Expirable<MsaToken>>> refresh_msa_token(platform::http::Client client,
                                                                           AuthSettings settings, SignInBases bases,
                                                                           std::string refresh_token);

// The cached token while valid; else renewed with its refresh token. No
// token, or an expired one without refresh token, is a Message error and
// sends nothing.
platform::runtime::Task<AuthResult<Expirable<MsaToken>>> get_msa_token(MsaCache cache, platform::http::Client client,
                                                                       AuthSettings settings, SignInBases bases);

}  // namespace pellam::msa
