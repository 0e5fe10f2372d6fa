// Bringing a server's files into its game directory from the server's
// manifest: every listed file that is missing or differs by SHA-1 is fetched
// and checked, then files the manifest does not list leave the managed
// folders. One request or file operation at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/manifest.hpp"
#include "sync/progress.hpp"
#include "sync/removed_files.hpp"

namespace tarnavel::sync {

// The folders the prune walks, in order. The game directory's top level is
// never pruned.
inline constexpr std::string_view kManagedFolders[] = {
    "mods", "config", "resourcepacks", "shaderpacks", "kubejs", "defaultconfigs", "datapacks", "scripts",
};

// The folder below the game directory that a category's files go to ("" for
// "root"); none for a category the sync does not know (exact match).
std::optional<std::string_view> category_folder(std::string_view category);

// The file operations of the prune, each on one entry `name` of an open
// folder (a link goes as a link). A refusal leaves the entry in place and
// the prune goes on. Tests hand in operations that fail on cue.
struct FileOps {
  using Remove = std::function<bool(const platform::fs::DirHandle& folder, const std::string& name)>;
  // Removes what is the program's own: a temporary no writer holds.
  Remove remove_file;
  // Removes a folder only when it is empty.
  Remove remove_empty_dir;
  // Moves an unlisted file out of the game folder (platform::fs::move_entry).
  RemovedFiles::Move move_file;
  // The folder of removed files (RemovedFiles); when empty, unlisted files
  // stay where they are: the prune never deletes a player's file.
  std::filesystem::path removed_root;
};
FileOps system_file_ops(std::filesystem::path removed_root = {});

// The entries whose side is not exactly "server", in manifest order.
std::vector<const ManifestEntry*> non_server_entries(const std::vector<ManifestEntry>& entries);

// Accepts a manifest filename (or category) that stays below its folder on
// every platform the manifest is written for: '/' and '\' both separate;
// refused are a leading separator, any ':', "." as the first component, any
// "..", a NUL, and a component whose stem (the part before its first '.')
// is a reserved device name in any case (con, prn, aux, nul, com1-com9,
// lpt1-lpt9). The error is "unsafe manifest filename: <text>".
platform::Result<void> validate_manifest_path(std::string_view text);

// `text` with every '\' replaced by '/', nothing else changed.
std::string to_forward_slashes(std::string_view text);

// Every file below `root` (links of any kind count as files and are never
// followed), as paths relative to it. A folder that cannot be opened is
// skipped; a failure while reading an opened one is the error.
platform::Result<std::vector<std::filesystem::path>> list_files_below(const platform::fs::DirHandle& root);
platform::Result<std::vector<std::filesystem::path>> list_files_below(const std::filesystem::path& root);

// Removes the folders below `root` left empty, deepest first, never `root`
// itself and never through a link; nothing is reported.
void remove_empty_dirs(const platform::fs::DirHandle& root, const FileOps& ops = system_file_ops());
void remove_empty_dirs(const std::filesystem::path& root, const FileOps& ops = system_file_ops());

// Fetches the manifest (no credentials), syncs the entries one by one,
// sending "<N> files to sync" first and "synced <filename>" after each
// entry, and prunes the managed folders once every entry succeeded: each
// unlisted file is moved into the folder of removed files (`ops`), and
// "moved <place> to <path>" (or "kept <place>: <reason>" when it could not
// be moved) is sent for it. The
// first failure ends the sync; nothing is pruned then. A manifest URL over
// http to a host that is neither local nor private, and a game directory
// that is not an absolute path, are refused before any request.
//
// Nothing outside the game directory is written or deleted: every folder
// below it is opened from its parent without following links. A managed
// folder that is a link is left alone (never pruned) when no entry goes
// into it, or when every entry in it is up to date (read through the link)
// and nothing in it would be pruned; otherwise it,
// like a folder on an entry's way that is a link, fails the sync before any
// change, naming where it points. An entry's file that is a link is replaced
// by the file; a link the prune meets is removed as a link. Stale
// temporaries at the top level are swept. Syncs, preparations and installs
// of one game directory run one after the other, also across processes.
//
// `progress` is dropped when the sync returns.
platform::runtime::Task<platform::Result<void>> sync_from_manifest(platform::http::Client client,
                                                                   std::string manifest_url,
                                                                   std::filesystem::path game_dir, SyncSender progress,
                                                                   FileOps ops = system_file_ops());

}  // namespace tarnavel::sync
