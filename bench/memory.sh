#!/usr/bin/env bash
# Memory over time: in the real window against the stand-in, a fixed loop of navigations (every
# page of the side bar, a folder opened and left, the grid view and back, Settings opened and
# closed) repeated for LUMEN_BENCH_MINUTES minutes (default 5), reading the web process's
# resident memory at the start, after the first loop and at the end. Target: the end at most
# 1.2 x the memory after the first loop; a miss fails the script.
source "$(dirname "$0")/lib.sh"
run_window_benchmark memory_bench_window '*WebProcessMemory*'
grep -E "^(loop [0-9]+:|at the end:|web process memory|growth after)" <<< "$out" || { echo "$out"; exit 1; }
check_target "memory growth (end / after the first loop)" \
  "$(sed -n 's/^growth after the first loop: ratio \([0-9.]*\).*/\1/p' <<< "$out")" "<=" 1.2
end_targets
