#!/usr/bin/env bash
# Builds (when needed) and starts varnel, ready for UCI on stdin/stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGETS="varnel vrn13" bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec ./build/varnel
