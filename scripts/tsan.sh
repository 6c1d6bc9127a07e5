#!/usr/bin/env bash
# Runs the session sync's tests under ThreadSanitizer: builds just their four
# test programs with -fsanitize=thread in build-tsan (a folder of its own) and
# runs each one whole. Run it before every change to the session sync code
# (src/session/sync): its threads (probe groups, the engine's workers, the
# sample-accurate pass and its camera-sound reader, Cancel from the owner) are
# where a data race would hide. It is not part of scripts/test.sh, whose CI
# has no time for another instrumented build of the libraries.
#
#   bash scripts/tsan.sh            # all cores
#   JOBS=3 bash scripts/tsan.sh     # fewer
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
programs=(
  tests/session/sync/session_sync_tests
  tests/session/sync/session_sync_shoot_tests
  tests/session/sampleaccurate/session_sampleaccurate_tests
  tests/session/sampleaccurate/session_sampleaccurate_shoot_tests
)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKN_TSAN=ON -DKN_BENCH=OFF
targets=()
for program in "${programs[@]}"; do
  targets+=("$(basename "$program")")
done
cmake --build build-tsan -j "$jobs" --target "${targets[@]}"

# A report fails the program at once, with both stacks of a deadlock;
# tsan.supp says what is not checked and why.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
failed=()
for program in "${programs[@]}"; do
  echo "== $(basename "$program")"
  if ! "build-tsan/$program" --gtest_brief=1; then
    failed+=("$(basename "$program")")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "ThreadSanitizer: failed in ${failed[*]}" >&2
  exit 1
fi
echo "ThreadSanitizer: every session sync test passed without a report."
