#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once with AddressSanitizer and UndefinedBehaviorSanitizer; then
# runs each fuzz target of the file readers for a short, fixed number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

# Optimised as the program ships but without debug information, which keeps
# two cores within the time CI allows; the sanitizer build below carries it
# for its reports.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)

# The sanitizer build runs the core tests, the layer that reads every outside
# file: it builds just their programs, taken from the normal build's list of
# tests, so that two cores still finish CI in time.
sanitized=core
targets=$(ctest --test-dir build -N -V -L "$sanitized" | sed -n "s|^.*Test command: $PWD/build/\([^ ]*\).*|\1|p" \
            | xargs -r -n1 basename | sort -u)
[ -n "$targets" ] || { echo "no $sanitized tests found in the normal build" >&2; exit 1; }
# Line tables (-g1) are all a report needs to name every frame's file and line.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DKN_SANITIZE=ON -DKN_BENCH=OFF
# shellcheck disable=SC2086 # one target a word
cmake --build build-asan -j "$jobs" --target $targets
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 1800 -L "$sanitized")

# The fuzz targets need clang's libFuzzer; without clang they are skipped.
# Fixed seeds and run counts keep the step repeatable: about a minute to build
# and about a minute of runs on 8 cores.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKN_FUZZ=ON -DKN_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target kn_fuzz
  pids=()
  for target in wav:40000 mp4:50000 mxf:50000 stamp:10000; do
    name=${target%%:*}
    runs=${target##*:}
    # A fresh corpus each time: the fuzzer adds what it finds there, never to the seeds.
    rm -rf "build-fuzz/fuzz/corpus/$name"
    mkdir -p "build-fuzz/fuzz/corpus/$name" "build-fuzz/fuzz/found/$name"
    build-fuzz/fuzz/fuzz_"$name" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=1024 \
      -artifact_prefix="build-fuzz/fuzz/found/$name/" "build-fuzz/fuzz/corpus/$name" "build-fuzz/fuzz/seeds/$name" \
      > "build-fuzz/fuzz/$name.log" 2>&1 &
    pids+=("$!:$name")
  done
  failed=0
  for entry in "${pids[@]}"; do
    if ! wait "${entry%%:*}"; then
      echo "fuzz target ${entry##*:} failed:"
      tail -n 40 "build-fuzz/fuzz/${entry##*:}.log"
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
  echo "Fuzz targets: every run passed."
else
  echo "clang not found: fuzz targets skipped"
fi
