#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds into DIR (Release by default).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
bash scripts/deps.sh
cmake -S . -B "$dir" -G Ninja "$@" >&2
cmake --build "$dir" >&2
