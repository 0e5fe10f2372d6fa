#!/bin/sh
# Runs cases.py as root in a new, empty network namespace with a private
# mount namespace: run.sh path/to/tarnavel-invoke [case ...]
set -eu
exec unshare --net --mount --propagation private python3 "$(dirname "$0")/cases.py" "$@"
