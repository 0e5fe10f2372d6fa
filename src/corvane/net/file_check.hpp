// The look at one downloadable file of a game's list: whether it is there
// and whether its content matches the expected SHA-1.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "corvane/game/assets.hpp"
#include "corvane/net/known_good.hpp"

namespace corvane::net {

// `unreadable`: there, but its bits or owner keep this user's game from
// reading it; `mode_changed`: there, but not in the bits it is published
// with (0644), which a chmod of a shared file may have handed on.
enum class Found : std::uint8_t { absent, unchecked, matching, differing, unreadable, mode_changed };

// Blocking, never throws. A present file without an expected digest is
// `unchecked`. One with a digest is read from a single open, and on a match
// the metadata of the open descriptor is the identity noted in `note`. A
// file that `trusted` still holds with that digest is not opened at all. A
// file that is there but cannot be read counts as differing, one whose
// bits or owner keep the game from reading it as unreadable, and a file in
// bits other than its published ones as mode_changed, whatever its
// content. `seen`, when given, is the file's metadata as the look read it.
Found check_download_file(const game::DownloadFile& file, const KnownGood* trusted, KnownGood* note,
                          struct stat* seen = nullptr);

// Whether the file `st` describes is in the bits it is published with
// (`platform::store::canonical_mode`). Anything but a regular file is.
bool in_published_mode(const struct stat& st, bool executable = false);

// The Play log's line for a file found in bits other than its published
// ones: `put_back` when its published bits were put back on it (and on every
// folder's name of it), else a fresh copy was put in place.
std::string mode_note(const std::string& path, unsigned found_mode, bool executable, bool put_back);

}  // namespace corvane::net
