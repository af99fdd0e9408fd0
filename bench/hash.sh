#!/usr/bin/env bash
# BLAKE3 file hash: our hash_file against b3sum with one thread and no memory map, on the same
# 1 GiB file, best of three alternating runs from a warm page cache. Prints the speed ratio
# (ours / b3sum); a missed target fails the script (check_target in lib.sh).
source "$(dirname "$0")/lib.sh"

command -v b3sum >/dev/null || { echo "hash benchmark: b3sum is not installed (scripts/setup)"; exit 1; }
build_driver
make_work_dir
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/data"
sync
cat "$work/data" > /dev/null

race "$driver" hash "$work/data" -- b3sum --no-mmap --num-threads 1 --no-names "$work/data"

[ "$ours" = "$peer" ] || { echo "hash benchmark: hashes differ: $ours vs $peer"; exit 1; }
echo "hash 1 GiB: hash_file ${ours_secs}s, b3sum --no-mmap --num-threads 1 ${peer_secs}s"
speed_ratio=$(ratio "$peer_secs" "$ours_secs")
check_target "hash speed (ours / b3sum)" "$speed_ratio" ">=" 0.9
end_targets
