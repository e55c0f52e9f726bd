#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds into DIR (Release by default);
# BUILD_TARGETS limits what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
bash scripts/deps.sh
cmake -S . -B "$dir" -G Ninja "$@" >&2
if [ -n "${BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$dir" --target $BUILD_TARGETS >&2
else
  cmake --build "$dir" >&2
fi
