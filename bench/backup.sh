#!/usr/bin/env bash
# Incremental backup: a second backup run over 100,000 and then 300,000 unchanged files (walk,
# skip test against the recorded index, save of the run's figures) against a plain walk of
# the same tree with find printing the same facts. The first run is recorded directly in
# backups.json, so no service is needed. Both sides are timed from outside, as whole processes:
# ours includes starting and loading backups.json with its whole index, as a backup run after a
# start of the app does. Best of three alternating rounds at each size; prints the time ratio
# (ours / find), and for information the run alone as the driver times it inside. A missed
# target fails the script.
source "$(dirname "$0")/lib.sh"

build_driver
cmake --build "$bench_build" --target lumen_backup_bench >/dev/null
backup_driver="$bench_build/bench/lumen_backup_bench"
make_work_dir
export XDG_CONFIG_HOME="$work/config"

best() { awk -v a="$1" -v b="${2:-1e9}" 'BEGIN { print (a < b) ? a : b }'; }

# Seeds the index of the tree as it is and times both sides; the figures land in $ours, $ours_secs,
# $inside_secs and $peer_secs.
measure() {
  "$backup_driver" seed "$tree" > /dev/null
  ours_secs=""; peer_secs=""; inside_secs=""
  for _ in 1 2 3; do
    timed "$backup_driver" run "$tree"
    read -r ours inside <<< "$out"
    ours_secs=$(best "$secs" "$ours_secs"); inside_secs=$(best "$inside" "$inside_secs")
    timed sh -c 'find "$1" -type f -printf "%P %s %T@\n" | wc -l' sh "$tree"
    peer=$out; peer_secs=$(best "$secs" "$peer_secs")
  done
  [ "$ours" = "$peer" ] || { echo "backup benchmark: counts differ: $ours vs $peer"; exit 1; }
  echo "incremental backup of $ours unchanged files: ${ours_secs}s (the run alone, timed inside: ${inside_secs}s)," \
    "find -printf ${peer_secs}s"
}

make_tree_100k
measure
small_ratio=$(ratio "$ours_secs" "$peer_secs")
small_ours=$ours_secs; small_peer=$peer_secs
check_target "incremental backup time at 100,000 files (ours / find)" "$small_ratio" "<=" 1.2

grow_tree 100 299
measure
check_target "incremental backup time at 300,000 files (ours / find)" "$(ratio "$ours_secs" "$peer_secs")" "<=" 1.2
# Growth from 100,000 to 300,000 files, ours against find's: above 1 ours grows faster.
check_target "growth 100,000 to 300,000 (ours / find)" \
  "$(ratio "$(ratio "$ours_secs" "$small_ours")" "$(ratio "$peer_secs" "$small_peer")")" "<=" 1.1
end_targets
