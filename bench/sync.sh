#!/usr/bin/env bash
# Sync: in the real window against the stand-in on the compiled-in ports, a first pass over
# 10,000 small cloud files (files per second, beside one small file through the same download
# command alone), then a pass with no changes over the synced folder against scan_dir of that
# folder alone, best of three each. Target: the no-change pass costs at most 3 x the scan.
# Needs a debug build with tests (the window test helpers); the first pass takes minutes.
set -euo pipefail
repo_root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMEN_BENCH_WINDOW_BUILD:-$repo_root/build/bench-window}"
cmake --preset dev -B "$build" >/dev/null
cmake --build "$build" --target sync_bench_window e2e_app >/dev/null
out=$("$repo_root/tests/e2e/with_display" "$build/tests/e2e/sync_bench_window" --gtest_also_run_disabled_tests \
  --gtest_filter='*NoChangePass*')
grep -E "^(first pass|no-change pass)" <<< "$out" || { echo "$out"; exit 1; }
ratio=$(sed -n 's/.*ratio \([0-9.]*\).*/\1/p' <<< "$out")
awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }' && echo "sync benchmark: target met" || { echo "sync benchmark: target missed"; exit 1; }
