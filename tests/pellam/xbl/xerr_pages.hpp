// The help pages the Xbox Live tests hand to the error descriptions.
#pragma once

#include "pellam/xbl/xerr.hpp"

namespace pellam::xbl::testing {

inline const XerrPages kPages{"https://family.example/family/", "https://xbox.example/live",
                              "https://signin.example/login.srf"};

}  // namespace pellam::xbl::testing
