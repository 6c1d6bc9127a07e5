#!/usr/bin/env bash
# Runs the session sync's and the session model's tests under a sanitizer:
# builds just their six test programs, instrumented, in a folder of their own
# and runs each one whole.
#   thread   ThreadSanitizer, in build-tsan (the default)
#   address  AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan
#            (the folder scripts/test.sh uses for the core tests)
# Run it before every change to the session sync code (src/session/sync) or
# the session model: their threads (probe groups, the engine's workers, the
# sample-accurate pass and its camera-sound reader, intake reads and saves on
# workers, Cancel from the owner) are where a data race would hide. It is not
# part of scripts/test.sh: CI on two cores has no time for another
# instrumented build of the session libraries.
#
#   bash scripts/sanitize-session.sh [thread|address]   # all cores
#   JOBS=3 bash scripts/sanitize-session.sh             # fewer
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer=${1:-thread}
jobs=${JOBS:-$(nproc)}
programs=(
  tests/session/sync/session_sync_tests
  tests/session/sync/session_sync_shoot_tests
  tests/session/sampleaccurate/session_sampleaccurate_tests
  tests/session/sampleaccurate/session_sampleaccurate_shoot_tests
  tests/session/model/session_model_tests
  tests/session/model/session_model_shoot_tests
)

case "$sanitizer" in
  thread)
    build=build-tsan
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKN_TSAN=ON -DKN_BENCH=OFF
    # A report fails the program at once, with both stacks of a deadlock;
    # tsan.supp says what is not checked and why.
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
    name=ThreadSanitizer
    ;;
  address)
    build=build-asan
    # As scripts/test.sh configures it, so that both share one build.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
      -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKN_SANITIZE=ON -DKN_BENCH=OFF
    export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
    name="AddressSanitizer and UndefinedBehaviorSanitizer"
    ;;
  *)
    echo "usage: $0 [thread|address]" >&2
    exit 2
    ;;
esac

targets=()
for program in "${programs[@]}"; do
  targets+=("$(basename "$program")")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# The model tests make no window, but Qt wants a platform to start.
export QT_QPA_PLATFORM=offscreen
failed=()
for program in "${programs[@]}"; do
  echo "== $(basename "$program")"
  if ! "$build/$program" --gtest_brief=1; then
    failed+=("$(basename "$program")")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "$name: failed in ${failed[*]}" >&2
  exit 1
fi
echo "$name: every session sync and session model test passed without a report."
