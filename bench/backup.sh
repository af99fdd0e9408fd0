#!/usr/bin/env bash
# Incremental backup: a second backup run over 100,000 unchanged files (walk, skip test against
# the recorded index, merge and save of backups.json) against a plain walk of the same tree with
# find printing the same facts. The first run is recorded directly in backups.json, so no service
# is needed. Both sides are timed from outside, as whole processes: ours includes starting and
# loading backups.json with its 100,000-file index, as a backup run after a start of the app
# does. Best of three alternating rounds; prints the time ratio (ours / find), and for
# information the run alone as the driver times it inside. A missed target fails the script.
source "$(dirname "$0")/lib.sh"

build_driver
cmake --build "$bench_build" --target lumen_backup_bench >/dev/null
backup_driver="$bench_build/bench/lumen_backup_bench"
make_work_dir
make_tree_100k
export XDG_CONFIG_HOME="$work/config"
"$backup_driver" seed "$tree" > /dev/null

best() { awk -v a="$1" -v b="${2:-1e9}" 'BEGIN { print (a < b) ? a : b }'; }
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
time_ratio=$(ratio "$ours_secs" "$peer_secs")
check_target "incremental backup time (ours / find)" "$time_ratio" "<=" 2
end_targets
