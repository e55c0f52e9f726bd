#!/usr/bin/env bash
# run-test-programs.sh [BUILD_DIR] [gtest flags...]: runs every test program of
# an existing build whole, as a developer reruns one, in a random order whose
# seed it prints (VARNEL_TEST_SEED sets it), several programs at a time. ctest
# runs each test in a process of its own; this run catches a test that leans
# on what an earlier test of its program left behind. Prints the output of
# every program that failed or hung, and fails with them. A relative BUILD_DIR
# is taken from the repository's root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
seed=${VARNEL_TEST_SEED:-$((RANDOM % 99999 + 1))}
# A whole program gets the time one of its tests gets under ctest: only a hang meets it.
limit=${VARNEL_PROGRAM_TIMEOUT:-1800}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
programs=$(find "$build/tests" -maxdepth 1 -name '*_test' -type f -perm -u+x | sort)
[ -n "$programs" ] || { echo "no test programs under $build/tests" >&2; exit 1; }
echo "test programs run whole with --gtest_shuffle --gtest_random_seed=$seed $*"
export seed limit logs
# The longest programs first (those ctest starts first too), so that no long
# one is left running alone at the end.
long=$(sed -n 's/^set(LONG_TEST_FILES \(.*\))$/\1/p' tests/CMakeLists.txt | tr ' ' '|')
printf '%s\n' $programs | awk -v long="/($long)\$" '{ print ($0 ~ long), $0 }' |
  sort -k1,1nr -s | cut -d' ' -f2 |
  xargs -P "$(nproc)" -I{} bash -c '
    name=$(basename "$1"); shift
    status=0
    timeout --kill-after=30 "$limit" "$0/$name" --gtest_shuffle --gtest_random_seed="$seed" "$@" \
      >"$logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$logs/$name.status"' "$(realpath "$build/tests")" {} "$@"
failed=0
for program in $programs; do
  name=$(basename "$program")
  status=$(cat "$logs/$name.status" 2>/dev/null || echo 'unknown: it never ran')
  [ "$status" = 0 ] && continue
  failed=$((failed + 1))
  case $status in
    124) note=' (timed out)' ;;
    137) note=' (killed: it outlived its time out)' ;;
    *) note='' ;;
  esac
  echo "==== $name: exit $status$note"
  cat "$logs/$name.log" 2>/dev/null || true
done
count=$(printf '%s\n' $programs | wc -l)
echo "$((count - failed)) of $count test programs passed (seed $seed)"
[ "$failed" = 0 ]
