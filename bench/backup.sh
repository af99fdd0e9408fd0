#!/usr/bin/env bash
# Incremental backup: a second backup run over 100,000 unchanged files (walk, skip test against
# the recorded index, merge and save of backups.json) against a plain walk of the same tree with
# find printing the same facts. The first run is recorded directly in backups.json, so no service
# is needed. Best of three alternating rounds; prints the time ratio (ours / find).
source "$(dirname "$0")/lib.sh"

build_driver
cmake --build "$bench_build" --target lumen_backup_bench >/dev/null
backup_driver="$bench_build/bench/lumen_backup_bench"
make_work_dir
make_tree_100k
export XDG_CONFIG_HOME="$work/config"
"$backup_driver" seed "$tree" > /dev/null

ours_secs=""; peer_secs=""
for _ in 1 2 3; do
  read -r ours secs < <("$backup_driver" run "$tree")
  ours_secs=$(awk -v a="$secs" -v b="${ours_secs:-1e9}" 'BEGIN { print (a < b) ? a : b }')
  timed sh -c 'find "$1" -type f -printf "%P %s %T@\n" | wc -l' sh "$tree"
  peer=$out; peer_secs=$(awk -v a="$secs" -v b="${peer_secs:-1e9}" 'BEGIN { print (a < b) ? a : b }')
done

[ "$ours" = "$peer" ] || { echo "backup benchmark: counts differ: $ours vs $peer"; exit 1; }
echo "incremental backup of $ours unchanged files: ${ours_secs}s, find -printf ${peer_secs}s"
echo "incremental backup time ratio (ours / find): $(ratio "$ours_secs" "$peer_secs") (target <= 2)"
