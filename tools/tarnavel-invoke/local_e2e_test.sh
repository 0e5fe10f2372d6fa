#!/bin/sh
# The local commands end to end through tarnavel-invoke, with the real Secret
# Service of a throwaway keyring and throwaway XDG folders (the keyring session
# wrapper sets both): the session and the key survive into a second process,
# a manual server lands in settings.json, and a saved change reads back.
set -eu
tool="$1"
dir="$2"
# Calls of one process run side by side, so each call that depends on the one
# before is its own process: here every line of the input, in order.
out=$(while IFS= read -r line; do printf '%s\n' "$line" | "$tool"; done < "$dir/local_e2e_input.jsonl")
expect() {
  printf '%s\n' "$out" | grep -qxF -- "$1" || { echo "missing answer: $1"; echo "$out"; exit 1; }
}
expect '{"id":1,"ok":null}'
expect '{"id":2,"ok":null}'
expect '{"id":3,"ok":{"access_token":"tok","refresh_token":"r","username":"Steve","uuid":"0123456789abcdef0123456789abcdef","expires_at":1900000000}}'
expect '{"id":4,"ok":false}'
expect '{"id":6,"ok":true}'
expect '{"id":8,"ok":false}'
expect '{"id":10,"ok":[]}'
expect '{"id":11,"err":"invalid instance slug","kind":"other"}'
printf '%s\n' "$out" | grep -q '^{"id":9,"ok":{"id":"[^"]*","name":"Local",' || { echo "add_manual_server: $out"; exit 1; }

settings="$XDG_CONFIG_HOME/tarnavel/settings.json"
grep -q '"name": "Local"' "$settings" || { echo "manual server not in $settings"; exit 1; }

# A second process reads what the first one stored, and a saved setting sticks.
second=$(printf '%s\n' \
  '{"id":1,"cmd":"get_session","args":{}}' \
  '{"id":2,"cmd":"load_settings","args":{}}' | "$tool")
printf '%s\n' "$second" | grep -q '^{"id":1,"ok":{"access_token":"tok",' || { echo "session lost: $second"; exit 1; }
loaded=$(printf '%s\n' "$second" | sed -n 's/^{"id":2,"ok":\(.*\)}$/\1/p')
changed=$(printf '%s' "$loaded" | sed 's/"width":[0-9]*/"width":1600/')
third=$(printf '{"id":1,"cmd":"save_settings","args":{"settings":%s}}\n{"id":2,"cmd":"load_settings","args":{}}\n' "$changed" | "$tool")
printf '%s\n' "$third" | grep -qxF '{"id":1,"ok":null}' || { echo "save failed: $third"; exit 1; }
printf '%s\n' "$third" | grep -q '^{"id":2,"ok":{.*"width":1600,' || { echo "change not kept: $third"; exit 1; }
grep -q '"width": 1600' "$settings" || { echo "change not on disk"; exit 1; }
echo "local commands: ok"
