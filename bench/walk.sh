#!/usr/bin/env bash
# Folder walk: our scan_local_files against find -printf of the same facts (path, size, time) on
# the same tree of 100,000 files in 1,000 folders, best of three alternating runs from a warm
# cache. Prints the time ratio (ours / find); a missed target fails the script.
source "$(dirname "$0")/lib.sh"

build_driver
make_work_dir
make_tree_100k

race "$driver" walk "$tree" -- sh -c 'find "$1" -type f -printf "%P %p %s %T@\n" | wc -l' sh "$tree"

[ "$ours" = "$peer" ] || { echo "walk benchmark: counts differ: $ours vs $peer"; exit 1; }
echo "walk $ours files: scan_local_files ${ours_secs}s, find -printf ${peer_secs}s"
time_ratio=$(ratio "$ours_secs" "$peer_secs")
echo "walk time ratio (ours / find): $time_ratio (target <= 1.5)"
check_target "walk time (ours / find)" "$time_ratio" "<=" 1.5
end_targets
