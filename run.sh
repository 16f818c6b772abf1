#!/usr/bin/env bash
# Installs what is missing, builds, and starts PLV Manager TQN on its shipped content.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
scripts/build.sh
# The program runs from the folder of its shipped content (the build folder until that content
# is generated).
prog_dir=build/stock
[ -d "$prog_dir" ] || prog_dir=build
cd "$prog_dir"
exec "$OLDPWD/build/app/PLV_Manager_TQN" "$@"
