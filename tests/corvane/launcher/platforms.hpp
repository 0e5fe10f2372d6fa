// The platform descriptors the launcher tests build commands for.
#pragma once

#include "corvane/game/platform.hpp"

namespace corvane::launcher::testing {

inline const game::GamePlatform& kLinux = game::platform_for(game::OsKind::linux);
inline const game::GamePlatform& kWindows = game::platform_for(game::OsKind::windows);

}  // namespace corvane::launcher::testing
