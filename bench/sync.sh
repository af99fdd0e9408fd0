#!/usr/bin/env bash
# Sync: in the real window against the stand-in on the compiled-in ports, a first pass over
# 10,000 small cloud files (files per second, beside one small file through the same download
# command alone), then a pass with no changes over the synced folder against scan_dir of that
# folder alone, best of three each. Target: the no-change pass costs at most 3 x the scan; a miss
# fails the script.
# Needs a debug build with tests (the window test helpers); the first pass takes minutes.
source "$(dirname "$0")/lib.sh"
run_window_benchmark sync_bench_window '*NoChangePass*'
grep -E "^(first pass|no-change pass)" <<< "$out" || { echo "$out"; exit 1; }
check_target "sync no-change pass (pass / scan_dir)" "$(sed -n 's/^no-change pass.*ratio \([0-9.]*\).*/\1/p' <<< "$out")" "<=" 3
end_targets
