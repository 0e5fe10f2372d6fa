#!/usr/bin/env bash
# scripts/lint_tidy on a planted history: a finding is met again on every run
# until it is mended; a header without a source beside it brings in every
# source that reads it, with no records (a fresh clone) too; and the changes
# of every merge of a landing, and of a branch that merged its target in,
# are checked, not only what follows the newest merge.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
repo=$work/repo
mkdir -p "$repo/scripts" "$repo/src" "$repo/build/lint"
cp "$root/scripts/lint_tidy" "$repo/scripts/"
cd "$repo"
git init -q -b main
git config user.email lint@example.invalid
git config user.name lint
printf 'build/\n' >.gitignore
# One cheap check that a planted line trips.
printf "Checks: '-*,bugprone-assignment-in-if-condition'\nHeaderFilterRegex: 'src/'\n" >.clang-tidy
printf '#pragma once\ninline int twice(int x) { return 2 * x; }\n' >src/reads.hpp
printf '#include "reads.hpp"\nint user(int x) { return twice(x); }\n' >src/user.cpp
printf 'int other(int x) { return x; }\n' >src/other.cpp
printf 'int third(int x) { return x + 1; }\n' >src/third.cpp
for s in user other third; do
  printf '{"directory": "%s", "file": "%s/src/%s.cpp", "command": "clang++-16 -std=c++20 -c src/%s.cpp -o %s.o"}\n' \
    "$repo" "$repo" "$s" "$s" "$s"
done | paste -s -d, | sed 's/^/[/; s/$/]/' >build/lint/compile_commands.json
git add -A
git commit -q -m start
fault='int planted(int x) { if ((x = 3)) return 1; return 0; }'

# run WANT PATTERN [WHAT]: one run of the check; its status is WANT and its
# output matches PATTERN (an extended regular expression).
run() {
  local want=$1 pattern=$2 status=0 out
  out=$(LINT_JOBS=2 scripts/lint_tidy build/lint 2>&1) || status=$?
  if [ "$status" -ne "$want" ] || ! grep -q -E -- "$pattern" <<<"$out"; then
    echo "FAIL ${3:-run}: status $status (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}
fresh_clone() {
  rm -rf build/lint/tidy-cache
}

# A landing of two merges at once: the first merge's fault is checked though
# the newest merge does not change it.
git checkout -q -b first main
echo "$fault" >>src/other.cpp
git commit -q -am "plant a fault"
git checkout -q -b second main
echo 'int more(int x) { return x; }' >>src/third.cpp
git commit -q -am "a clean change"
git checkout -q main
git merge -q --no-ff -m "merge first" first
git merge -q --no-ff -m "merge second" second
fresh_clone
run 1 'src/other.cpp:[0-9]+:[0-9]+: warning: .*bugprone-assignment-in-if-condition' "two merges at once"
# The finding stays in line: a run with nothing changed meets it again.
run 1 'src/other.cpp:[0-9]+:[0-9]+: warning: ' "the run after a finding"
run 1 '^   1 sources to check ' "only the source with the finding, the other found clean"
# Mended, it passes, and the next run proves it by its record.
sed -i '$d' src/other.cpp
git commit -q -am "mend the fault"
run 0 '^   1 sources to check ' "the mended source"
run 0 '^   0 sources to check \(2 proven clean by their records' "the run after the mend"

# A header with no source beside it brings in the sources that read it, on
# a fresh clone, and at a desk where the source was found clean before.
echo "inline $fault" >>src/reads.hpp
run 1 'src/reads.hpp:[0-9]+:[0-9]+: warning: ' "a changed header, at a desk"
git commit -q -am "plant a fault in a header"
fresh_clone
run 1 'src/reads.hpp:[0-9]+:[0-9]+: warning: ' "a changed header, on a fresh clone"
sed -i '$d' src/reads.hpp
git commit -q -am "mend the header"
run 0 '^   1 sources to check ' "the mended header"

# A branch that merged its target in: its own earlier fault is still checked.
git checkout -q -b branch main
echo "$fault" >>src/third.cpp
git commit -q -am "plant a fault on the branch"
git checkout -q main
echo 'int later(int x) { return x; }' >>src/user.cpp
git commit -q -am "main moves on"
git checkout -q branch
git merge -q --no-ff -m "merge main into the branch" main
echo 'int last(int x) { return x; }' >>src/user.cpp
git commit -q -am "after the merge"
fresh_clone
run 1 'src/third.cpp:[0-9]+:[0-9]+: warning: ' "a branch that merged its target in"

# Built by CMake, the base's compile commands are the base tree's own: a
# build file's change that leaves a source's command as it was proves it by
# the base, and one that changes it (a define that plants a fault) does not.
git checkout -q main
cat >CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(planted CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(planted OBJECT src/user.cpp src/other.cpp src/third.cpp)
CMAKE
printf '#ifdef PLANT\n%s\n#endif\n' "$fault" >>src/third.cpp
git add -A
git commit -q -m "build with CMake"
configure=(-G Ninja -DCMAKE_CXX_COMPILER=clang++-16)
configure() {
  rm -rf build/lint
  cmake -S . -B build/lint "${configure[@]}" >/dev/null
  printf '%s\n' "${configure[@]}" >build/lint/configure-args
}
git checkout -q -b comment main
echo '# A comment changes no command.' >>CMakeLists.txt
git commit -q -am "a comment"
git checkout -q main
git merge -q --no-ff -m "merge the comment" comment
configure
run 0 '^   0 sources to check \(0 proven clean by their records, 3 unchanged since' "a build file's change that changes no command"
git checkout -q -b define main
echo 'set_source_files_properties(src/third.cpp PROPERTIES COMPILE_DEFINITIONS PLANT)' >>CMakeLists.txt
git commit -q -am "a define for one source"
git checkout -q main
git merge -q --no-ff -m "merge the define" define
configure
run 1 'src/third.cpp:[0-9]+:[0-9]+: warning: .*\n?' "a changed compile command"
run 1 '^   1 sources to check \(0 proven clean by their records, 2 unchanged since' "only the source whose command changed"

((failures == 0)) || exit 1
echo "lint_tidy: every planted history judged as expected"
