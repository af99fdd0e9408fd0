# Shared by the benchmark scripts: builds the optimised driver and times commands.
# shellcheck shell=bash
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# LUMEN_BENCH_BUILD lets two people benchmark at once without sharing one build folder.
bench_build="${LUMEN_BENCH_BUILD:-$repo_root/build/bench}"

build_bench_target() {
  cmake -S "$repo_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMEN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$bench_build" --target "$1" >/dev/null
}

build_driver() {
  build_bench_target lumen_core_bench
  driver="$bench_build/bench/lumen_core_bench"
}

# Runs the command once with its output in $out and its wall time in seconds in $secs.
timed() {
  local start end
  start=$(date +%s%N)
  out=$("$@")
  end=$(date +%s%N)
  secs=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
}

# Alternates the two commands for three rounds and keeps the best wall time of each:
# $ours/$ours_secs and $peer/$peer_secs. Alternating keeps a disk flush or a cold cache from landing
# on one side only. Our side goes first in every round; with $race_turns set, only in the first and
# third rounds (the peer in the second), so that what the side before leaves behind does not always
# land on the same side.
# Untimed around each timed command: $race_setup (when set; given "ours" or "peer"), then
# $race_before, before it; $race_teardown (when set; given the side) after it.
race() {
  local -a ours_cmd peer_cmd
  local split round
  for split in "$@"; do [ "$split" = "--" ] && break; ours_cmd+=("$split"); done
  shift $((${#ours_cmd[@]} + 1))
  peer_cmd=("$@")
  ours_secs=""; peer_secs=""
  for round in 1 2 3; do
    if [ -n "${race_turns:-}" ] && [ "$round" = 2 ]; then
      race_side peer; race_side ours
    else
      race_side ours; race_side peer
    fi
  done
}

# One timed command of race, from the caller's ours_cmd or peer_cmd ($1 names the side): sets $ours
# or $peer to its output and keeps the lower time in $ours_secs or $peer_secs.
race_side() {
  local -n cmd="$1_cmd" result="$1" best="$1_secs"
  [ -z "${race_setup:-}" ] || $race_setup "$1"
  ${race_before:-}
  timed "${cmd[@]}"
  result=$out
  best=$(awk -v a="$secs" -v b="${best:-1e9}" 'BEGIN { print (a < b) ? a : b }')
  [ -z "${race_teardown:-}" ] || $race_teardown "$1"
}

# Sequential reads are measured from a cold page cache where it can be dropped (as root): each
# timed read then comes from the disk on both sides, as each timed write ends on it (fsync).
can_drop_page_cache() { [ -w /proc/sys/vm/drop_caches ]; }
drop_page_cache() { sync; echo 3 > /proc/sys/vm/drop_caches; }

# race of two reads, with the page cache dropped before each timed one where that is allowed;
# elsewhere warm, with a warning naming the benchmark ($1). $read_cache says which it was.
race_read() {
  local bench=$1
  shift
  if can_drop_page_cache; then
    read_cache="page cache dropped before each read"
    race_before=drop_page_cache race "$@"
  else
    read_cache="warm page cache: it cannot be dropped here"
    echo "$bench: warning: not allowed to drop the page cache (run as root); the read target row is read warm"
    race "$@"
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Starts the stand-in with its data under $work/service and an account of its own: sets $api,
# $control, $auth and $service_pid and exports LUMEN_BENCH_TOKEN. Called again after stop_stand_in,
# it starts a new, empty one. make_work_dir's EXIT trap stops it.
start_stand_in() {
  [ -x "$repo_root/node_modules/.bin/tsx" ] || { echo "benchmark: run scripts/setup first (tsx)"; exit 1; }
  (cd "$repo_root" && exec node --import tsx testing/service/src/main.ts --port 0 --data "$work/service") \
    > "$work/service.out" 2> "$work/service.err" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.1; done
  local addresses
  addresses=$(head -n 1 "$work/service.out")
  [[ $addresses =~ \"apiBase\":\"([^\"]+)\" ]] || { echo "benchmark: the stand-in did not start"; cat "$work/service.err"; exit 1; }
  api=${BASH_REMATCH[1]}
  [[ $addresses =~ \"controlBase\":\"([^\"]+)\" ]]
  control=${BASH_REMATCH[1]}
  [[ $(curl -sf -X POST -H 'Content-Type: application/json' -d '{}' "$control/accounts") =~ \"token\":\"([^\"]+)\" ]]
  export LUMEN_BENCH_TOKEN=${BASH_REMATCH[1]}
  auth="Authorization: Bearer $LUMEN_BENCH_TOKEN"
}

# Stops the stand-in, if one runs, and removes its data.
stop_stand_in() {
  [ -n "${service_pid:-}" ] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
  rm -rf "$work/service"
}

# Makes $work. At exit, $bench_stop (when set) runs first, then the stand-in stops and $work goes.
make_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/lumen-bench.XXXXXX")
  trap clean_up_work EXIT
}

clean_up_work() {
  ${bench_stop:-}
  stop_stand_in
  rm -rf "$work"
}

# Stops the drive process $driver_pid, if one runs, and takes its mount off $drive if still on.
stop_drive_driver() {
  if [ -n "${driver_pid:-}" ]; then
    kill "$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
    driver_pid=""
  fi
  if grep -qF " $drive " /proc/self/mountinfo; then umount -l "$drive" 2>/dev/null || fusermount3 -u -z "$drive"; fi
}

# A tree of 100,000 empty files in 1,000 folders (100 folders of 10 sub-folders of 100 files)
# under $tree, flushed and listed once so that both sides start from a warm cache.
make_tree_100k() {
  tree="$work/tree"
  grow_tree 0 99
}

# Adds the top folders FIRST to LAST (1,000 files each) to $tree, as make_tree_100k makes them.
grow_tree() {
  mkdir -p "$tree"
  for d in $(seq "$1" "$2"); do
    for s in $(seq 0 9); do mkdir -p "$tree/d$d/s$s"; done
    (cd "$tree/d$d" && for s in $(seq 0 9); do (cd "s$s" && touch $(seq -f "f%g.txt" 0 99)); done)
  done
  sync
  find "$tree" > /dev/null
}

# The window benchmarks run a disabled test of the real window against the stand-in, in a build
# with tests (for the window test helpers): builds TARGET and runs the tests FILTER names, with
# their whole output in $out. LUMEN_BENCH_WINDOW_BUILD names another build folder;
# LUMEN_BENCH_WINDOW_TYPE the build type (Debug unless a script says otherwise; each type gets a
# folder of its own).
run_window_benchmark() {
  local target=$1 filter=$2
  local type="${LUMEN_BENCH_WINDOW_TYPE:-Debug}"
  local build="${LUMEN_BENCH_WINDOW_BUILD:-$repo_root/build/bench-window$([ "$type" = Debug ] || echo "-$type")}"
  cmake --preset dev -B "$build" -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build "$build" --target "$target" e2e_app >/dev/null
  out=$("$repo_root/tests/e2e/with_display" "$build/tests/e2e/$target" --gtest_also_run_disabled_tests \
    --gtest_filter="$filter")
}

# Target rows. check_target ROW VALUE OP TARGET holds VALUE to "OP TARGET" (OP one of >=, <=, <,
# >) and prints "target met: ROW VALUE OP TARGET", or "target missed: ROW VALUE NOT-OP TARGET" (the
# relation that holds instead, e.g. "0.57 < 0.8" for a target of ">= 0.8") and remembers the miss;
# a VALUE that is not a number (a figure the driver did not print) is a miss too. end_targets, a
# script's last step, then fails when any row missed. A run thus shows every row, and a missed
# target still fails it, whichever row it was.
targets_missed=0

check_target() {
  local row=$1 value=$2 op=$3 target=$4 opposite
  case $op in
    ">=") opposite="<" ;;
    "<=") opposite=">" ;;
    "<") opposite=">=" ;;
    ">") opposite="<=" ;;
    *) echo "check_target: unknown operator '$op' for $row" >&2; exit 2 ;;
  esac
  if [[ $value =~ ^[0-9]+([.][0-9]+)?$ ]] && awk -v v="$value" -v t="$target" -v op="$op" \
    'BEGIN { exit !(op == ">=" ? v >= t : op == "<=" ? v <= t : op == "<" ? v < t : v > t) }'; then
    echo "target met: $row $value $op $target"
  else
    echo "target missed: $row ${value:-none} $opposite $target"
    targets_missed=$((targets_missed + 1))
  fi
}

# Ends the script: status 1 when check_target saw a row miss its target, else 0.
end_targets() {
  if [ "$targets_missed" -gt 0 ]; then
    echo "$(basename "$0"): $targets_missed target row(s) missed"
    exit 1
  fi
  exit 0
}
