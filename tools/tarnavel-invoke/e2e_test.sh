#!/bin/sh
# Feeds a fixed set of calls to tarnavel-invoke and compares its answers with
# the expected lines. Task answers arrive in any order, so lines are sorted.
# Every call either fails before its body runs or has a body that needs
# neither an outside service nor the user's files; the folders point at a
# throwaway place all the same.
set -eu
tool="$1"
dir="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" HOME="$scratch/home"
actual=$("$tool" < "$dir/e2e_input.jsonl" | LC_ALL=C sort)
expected=$(LC_ALL=C sort "$dir/e2e_expected.jsonl")
if [ "$actual" != "$expected" ]; then
  echo "unexpected output:"; echo "$actual"
  echo "expected:"; echo "$expected"
  exit 1
fi
# Bad options fail with a usage text.
if "$tool" --bogus < /dev/null 2>/dev/null; then echo "--bogus accepted"; exit 1; fi
echo '{"versionManifest": "http://127.0.0.1:1/"}' > "$scratch/endpoints.json"
echo '{"id":1,"cmd":"get_total_memory_mb"}' | "$tool" --endpoints "$scratch/endpoints.json" | grep -q '^{"id":1,"ok":[0-9][0-9]*}$'
rm -f "$scratch/endpoints.json"
# An endpoints file with an unknown field is refused before any call runs.
bad="$scratch/bad-endpoints.json"
echo '{"noSuchService": "http://127.0.0.1:1"}' > "$bad"
if echo '{"id":1,"cmd":"get_total_memory_mb"}' | "$tool" --endpoints "$bad" 2>/dev/null; then
  rm -f "$bad"; echo "bad endpoints accepted"; exit 1
fi
rm -f "$bad"
