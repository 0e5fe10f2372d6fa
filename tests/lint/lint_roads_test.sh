#!/usr/bin/env bash
# scripts/lint_roads on planted objects: every spelling of a refused call
# compiles to a symbol the check finds, in whichever folder it is planted,
# and in a unity batch the finding is the calling source's alone; the
# erase-remove idiom, the calls inside their own road's folder and the
# allow-listed ones (in their own source only) pass.
#   CXX  the C++ compiler (the build's own, from ctest)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME SOURCE STATUS PATTERN: judges the object of $work/NAME.cpp as if
# built from SOURCE. Each object is compiled once every snippet is written.
expects=()
expect() {
  expects+=("$@")
}
judge() {
  local name=$1 source=$2 want=$3 pattern=$4 status=0 out
  out=$("$root/scripts/lint_roads" --object "$source" "$work/$name.o" 2>&1) || status=$?
  if [ "$status" -ne "$want" ] || ! grep -q -E -- "$pattern" <<<"$out"; then
    echo "FAIL $name as $source: status $status (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

cat >"$work/alias.cpp" <<'CPP'
#include <filesystem>
namespace sfs = std::filesystem;
void clear(const sfs::path& p) { sfs::remove_all(p); }
CPP
expect alias src/app/planted.cpp 1 'src/app/planted.cpp: std::filesystem::remove_all '

cat >"$work/adl.cpp" <<'CPP'
#include <filesystem>
void clear(const std::filesystem::path& p) { remove_all(p); }
CPP
expect adl src/sync/planted.cpp 1 'std::filesystem::remove_all '

cat >"$work/using.cpp" <<'CPP'
#include <filesystem>
using namespace std::filesystem;
int count(const path& p) {
  int n = 0;
  for (const auto& entry : directory_iterator(p)) n += entry.is_regular_file();
  return n;
}
CPP
expect using src/pack/planted.cpp 1 'std::filesystem::directory_iterator '

cat >"$work/tree_copy.cpp" <<'CPP'
#include <filesystem>
namespace fs = std::filesystem;
void copy_tree(const fs::path& from, const fs::path& to) { fs::copy(from, to, fs::copy_options::recursive); }
CPP
expect tree_copy src/host/planted.cpp 1 'std::filesystem::copy '

cat >"$work/unlinkat.cpp" <<'CPP'
#include <fcntl.h>
#include <unistd.h>
int drop(int dir, const char* name) { return ::unlinkat(dir, name, 0); }
CPP
expect unlinkat src/app/planted.cpp 1 ': unlinkat walks'

cat >"$work/renameat.cpp" <<'CPP'
#include <cstdio>
#include <fcntl.h>
int move(int dir, const char* from, const char* to) { return ::renameat(dir, from, dir, to); }
CPP
expect renameat src/app/planted.cpp 1 ': renameat walks'

cat >"$work/c_rename.cpp" <<'CPP'
#include <cstdio>
int move(const char* from, const char* to) { return rename(from, to); }
CPP
expect c_rename src/app/planted.cpp 1 ': rename walks'

cat >"$work/c_remove.cpp" <<'CPP'
#include <cstdio>
int drop(const char* name) { return remove(name); }
CPP
expect c_remove src/app/planted.cpp 1 ': remove walks'

cat >"$work/curl.cpp" <<'CPP'
extern "C" void* curl_easy_init();
void* open_handle() { return curl_easy_init(); }
CPP
expect curl src/pack/planted.cpp 1 ': curl_easy_init walks'
expect curl src/platform/http/planted.cpp 0 '^$'

cat >"$work/glib.cpp" <<'CPP'
extern "C" int g_unlink(const char* name);
int drop(const char* name) { return g_unlink(name); }
CPP
expect glib src/app/planted.cpp 1 '^src/app/planted.cpp: g_unlink walks'
expect glib src/platform/fs/planted.cpp 0 '^$'

cat >"$work/gio.cpp" <<'CPP'
extern "C" int g_file_delete(void* file, void* cancellable, void** error);
int drop(void* file) { return g_file_delete(file, nullptr, nullptr); }
CPP
expect gio src/sync/planted.cpp 1 ': g_file_delete walks'

cat >"$work/readdir.cpp" <<'CPP'
#include <dirent.h>
int count(const char* name) {
  DIR* dir = opendir(name);
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}
CPP
expect readdir src/pack/planted.cpp 1 ': opendir walks'
expect readdir src/pack/planted.cpp 1 ': readdir walks'
expect readdir src/platform/fs/planted.cpp 0 '^$'

cat >"$work/nftw.cpp" <<'CPP'
#include <ftw.h>
int visit(const char*, const struct stat*, int, struct FTW*) { return 0; }
int walk(const char* name) { return nftw(name, visit, 8, FTW_PHYS); }
CPP
expect nftw src/host/planted.cpp 1 ': nftw walks'

# The algorithm std::remove is no file operation, optimised or not.
cat >"$work/erase_remove.cpp" <<'CPP'
#include <algorithm>
#include <string>
#include <vector>
void drop_spaces(std::string& s) { s.erase(std::remove(s.begin(), s.end(), ' '), s.end()); }
void drop_zeros(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 0), v.end()); }
CPP
expect erase_remove src/app/planted.cpp 0 '^$'
cp "$work/erase_remove.cpp" "$work/erase_remove_O0.cpp"
expect erase_remove_O0 src/app/planted.cpp 0 '^$'

# The road's own folder, and an allow-listed call in its own file.
expect alias src/platform/fs/planted.cpp 0 '^$'
cat >"$work/link_place.cpp" <<'CPP'
#include <filesystem>
void clear(const std::filesystem::path& p, std::error_code& ec) { std::filesystem::remove(p, ec); }
CPP
expect link_place src/corvane/launcher/java_runtime.cpp 0 '^$'
expect link_place src/corvane/launcher/planted.cpp 1 'std::filesystem::remove '
expect alias src/corvane/launcher/java_runtime.cpp 1 'std::filesystem::remove_all '

# As the default build compiles (-O2); the unoptimised copy keeps every
# template it uses as a function of its own.
for snippet in "$work"/*.cpp; do
  case $snippet in *_O0.cpp) echo "-O0 $snippet" ;; *) echo "-O2 $snippet" ;; esac
done | xargs -P 2 -L 1 sh -c '"$0" -std=c++23 "$1" -c "$2" -o "${2%.cpp}.o"' "$cxx"
for ((i = 0; i < ${#expects[@]}; i += 4)); do
  judge "${expects[@]:i:4}"
done

# A unity batch: each call is its own source's. The allow-listed call of
# java_runtime.cpp excuses nothing else of the batch, and each finding names
# the one source that makes the call (a header's inline helper: the source
# it went into, with the header).
batch=$work/tree/src/corvane/launcher
mkdir -p "$batch"
cat >"$batch/java_runtime.cpp" <<'CPP'
#include <filesystem>
void clear_link(const std::filesystem::path& p, std::error_code& ec) { std::filesystem::remove(p, ec); }
CPP
cat >"$batch/helper.hpp" <<'CPP'
#pragma once
#include <filesystem>
inline void clear_tree(const std::filesystem::path& p) { std::filesystem::remove_all(p); }
CPP
cat >"$batch/prepare.cpp" <<'CPP'
#include <filesystem>
void clear_place(const std::filesystem::path& p, std::error_code& ec) { std::filesystem::remove(p, ec); }
CPP
cat >"$batch/loader.cpp" <<'CPP'
#include "helper.hpp"
void clear_loader(const std::filesystem::path& p) { clear_tree(p); }
CPP
cat >"$batch/remote_path.cpp" <<'CPP'
#include <string>
std::string joined(const std::string& a, const std::string& b) { return a + "/" + b; }
CPP
# judge_batch NAME SOURCES WANT...: the batch of SOURCES (in that order), as
# the build writes one, judged; its findings are exactly the WANT lines
# (extended regular expressions, one finding each).
judge_batch() {
  local name=$1 sources=$2 status=0 out want s given=()
  shift 2
  : >"$work/$name.cxx"
  for s in ${sources//,/ }; do
    echo "#include \"$work/tree/$s\"" >>"$work/$name.cxx"
  done
  "$cxx" -std=c++23 -O2 -g1 -x c++ -c "$work/$name.cxx" -o "$work/$name.o"
  out=$("$root/scripts/lint_roads" --object "$sources" "$work/$name.o" 2>&1) || status=$?
  if [ "$status" -ne $(($# > 0)) ] || [ "$(grep -c . <<<"$out")" -ne $# ]; then
    echo "FAIL batch $name: status $status, output:"
    echo "$out"
    failures=$((failures + 1))
    return
  fi
  for want in "$@"; do
    if ! grep -q -E -- "$want" <<<"$out"; then
      echo "FAIL batch $name: no finding '$want' in:"
      echo "$out"
      failures=$((failures + 1))
    fi
  done
}
l=src/corvane/launcher
judge_batch planted_beside_allowed "$l/java_runtime.cpp,$l/prepare.cpp,$l/remote_path.cpp" \
  "^$l/prepare.cpp: std::filesystem::remove \(.*\) walks around"
judge_batch inline_helper "$l/loader.cpp,$l/java_runtime.cpp,$l/remote_path.cpp" \
  "^$l/loader.cpp: std::filesystem::remove_all \(.*\) \(written in $l/helper.hpp\) walks around"
judge_batch allowed_alone "$l/java_runtime.cpp,$l/remote_path.cpp"
# A header's function that stays a function of its own is the header's.
cat >"$batch/kept.hpp" <<'CPP'
#pragma once
#include <filesystem>
[[gnu::noinline]] inline void clear_kept(const std::filesystem::path& p) { std::filesystem::remove_all(p); }
CPP
cat >"$batch/game_files.cpp" <<'CPP'
#include "kept.hpp"
void clear_files(const std::filesystem::path& p) { clear_kept(p); }
CPP
judge_batch header_function "$l/game_files.cpp,$l/java_runtime.cpp" \
  "^$l/kept.hpp: std::filesystem::remove_all \(.*\) walks around"

((failures == 0)) || exit 1
echo "lint_roads: every planted object judged as expected"
