#!/usr/bin/env bash
# The program's main job on a small shoot it makes itself, unattended:
#
#   bash scripts/demo.sh [--short] [--out FOLDER] [--build-dir FOLDER] [--no-install]
#
# 1. installs what is missing (scripts/install-deps.sh) and builds;
# 2. makes a shoot with the project's own fixture tools: a sound recorder's WAV
#    with BWF timecode (10:00:00:00) and two cameras with a few clips each,
#    one of them sound the recorder never heard;
# 3. runs the "Synced Timeline" workflow through the automation harness: the
#    session is synced, the OpenTimelineIO timeline and its report are saved,
#    and pictures of the setup, a drop and the result are written;
# 4. hands the same files to the "Stamp Files" workflow through the harness:
#    it analyses them (nothing is stamped: the harness never stamps) and pictures the window
#    and the matching settings;
# 5. prints where everything is and what the report says.
#
# Everything goes into the output folder (default: demo-output in the build
# folder): the program runs with HOME and the XDG folders inside it, so the
# user's own settings and files are never read or touched, and on the
# offscreen platform, so no window opens. --short (or KN_DEMO_SHORT=1) makes a
# 24-second shoot instead of a minute, for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

short=${KN_DEMO_SHORT:-0}
out=${KN_DEMO_OUT:-}
build=${KN_BUILD_DIR:-build}
install=1
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=1 ;;
    --out) out=$2; shift ;;
    --build-dir) build=$2; shift ;;
    --no-install) install=0 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
[ -n "$out" ] || out="$build/demo-output"
case "$out" in /*) ;; *) out="$root/$out" ;; esac

started=$(date +%s)
step() { printf '\n== %s\n' "$*"; }

if [ "$install" = 1 ]; then
  step "Installing what is missing"
  bash scripts/install-deps.sh
fi

step "Building"
jobs=$(nproc)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target kestrelon demo_shoot | tail -n 1
kestrelon="$build/src/app/kestrelon"
maker="$build/tests/e2e/demo_shoot"

# A fresh output folder. Only a folder this script made before is emptied.
if [ -e "$out" ]; then
  if [ ! -f "$out/.kestrelon-demo" ]; then
    echo "demo.sh: $out exists and was not made by this script; choose another with --out" >&2
    exit 2
  fi
  rm -rf "$out"
fi
mkdir -p "$out"
touch "$out/.kestrelon-demo"

step "Making the shoot"
shoot="$out/shoot"
if [ "$short" = 1 ]; then
  "$maker" "$shoot" --short >/dev/null
else
  "$maker" "$shoot" >/dev/null
fi
echo "$shoot: Sound/T001.WAV, CamA ($(ls "$shoot/CamA" | wc -l) clips), CamB ($(ls "$shoot/CamB" | wc -l) clips)"

# Runs the program with its own HOME and XDG folders under <out>/<name>.
run_isolated() {
  local name=$1
  shift
  local home="$out/$name/home"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$out/$name/runtime" \
           "$out/$name/pictures"
  chmod 700 "$out/$name/runtime"
  env -u DLM_SESSION -u DLM_KESTRELON -u DLM_CLOCK -u DLM_DROP -u DLM_SESSION_OUT -u DLM_RESOLVE \
      -u QV_UPDATE_FEED -u RESOLVE_SCRIPT_API \
      HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$out/$name/runtime" \
      QT_QPA_PLATFORM=offscreen DLM_SNAPSHOT="$out/$name/pictures" "$@"
}

step "Synced Timeline: sync, save, pictures"
timeline="$out/timeline/Demo Shoot.otio"
report="$out/timeline/Demo Shoot.txt"
mkdir -p "$out/timeline" "$out/session" "$out/stamp"
run_isolated session DLM_SESSION="$shoot/session.json" DLM_SESSION_OUT="$timeline" \
  DLM_DROP="$shoot/CamA|$shoot/CamB" "$kestrelon" >"$out/session/output.txt" 2>&1
if [ ! -f "$timeline" ] || [ ! -f "$report" ]; then
  echo "demo.sh: the timeline was not saved; the program said:" >&2
  cat "$out/session/output.txt" >&2
  exit 1
fi

step "Stamp Files: analysis (nothing is stamped), pictures"
mkdir -p "$out/stamp/home/.config/Kestrelon"
# The files go to the stamp workflow.
printf '[General]\nmode=1\n' >"$out/stamp/home/.config/Kestrelon/Kestrelon.conf"
run_isolated stamp "$kestrelon" "$shoot/Sound/T001.WAV" "$shoot/CamA" "$shoot/CamB" >"$out/stamp/output.txt" 2>&1

step "Where everything is"
echo "Shoot:          $shoot"
echo "Timeline:       $timeline"
echo "Report:         $report"
echo "Pictures:"
for picture in "$out"/session/pictures/*.png "$out"/stamp/pictures/*.png; do
  echo "                $picture"
done
echo "Activity logs:  $out/session/home/.local/state/Kestrelon/activity.log"
echo "                $out/stamp/home/.local/state/Kestrelon/activity.log"

step "Summary (from the report)"
# The report's span line, each clip placed with its timecode, and the clips
# left out with the reason.
awk '
  /^Timeline / { print; next }
  /^CAMERAS/ { section = "cameras"; next }
  /^NOT IN THE TIMELINE/ { section = "out"; next }
  /^[A-Z]/ { section = ""; next }
  section == "cameras" && /^     / {
    sub(/^ +/, ""); split($0, part, ": "); split(part[2], rest, " by ");
    placed[++n] = sprintf("  %-10s %s  %s  by %s", camera, part[1], rest[1], rest[2]); next }
  section == "cameras" && /^  [^ ]/ { camera = $0; sub(/^ +/, "", camera); next }
  section == "out" && /^  / { sub(/^ +/, ""); left[++m] = "  " $0; next }
  END {
    printf "Clips placed: %d\n", n; for (i = 1; i <= n; i++) print placed[i]
    printf "Clips left out: %d\n", m; for (i = 1; i <= m; i++) print left[i]
  }' "$report"
stamp_line=$(grep -o 'Analysis finished in.*' "$out/stamp/home/.local/state/Kestrelon/activity.log" | tail -n 1 || true)
echo "Stamp Files: ${stamp_line:-the analysis had not finished when the pictures were taken}"
echo "Done in $(( $(date +%s) - started )) s. The program read and wrote only inside $out."
