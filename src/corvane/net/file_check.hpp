// The look at one downloadable file of a game's list: whether it is there
// and whether its content matches the expected SHA-1.
#pragma once

#include <cstdint>

#include "corvane/game/assets.hpp"
#include "corvane/net/known_good.hpp"

namespace corvane::net {

// `unreadable`: there, but its bits or owner keep the game from reading it.
enum class Found : std::uint8_t { absent, unchecked, matching, differing, unreadable };

// Blocking, never throws. A present file without an expected digest is
// `unchecked`. One with a digest is read from a single open, and on a match
// the metadata of the open descriptor is the identity noted in `note`. A
// file that `trusted` still holds with that digest is not opened at all. A
// file that is there but cannot be read counts as differing, one whose
// bits or owner keep the game from reading it as unreadable.
Found check_download_file(const game::DownloadFile& file, const KnownGood* trusted, KnownGood* note);

}  // namespace corvane::net
