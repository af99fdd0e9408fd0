#!/usr/bin/env bash
# Pass-through drive: sequential write and read of a 1 GiB file and stat of 10,000 files by
# name through the mounted drive, against the same work on its backing folder, best of three
# alternating rounds. Before each round on the drive the drive's attribute and name time-out
# (1 s) runs out, so its stats are answered by the drive, not by the kernel's cache. Needs
# /dev/fuse (and root, or fusermount3). Prints the ratios (drive / direct as speed for read and
# write, time ratio for stat); a missed target, here or in bench/cloud-drive.sh, fails the script.
#
# Then the metadata rows against bindfs, the peer pass-through file system, mounting the same
# backing folder (scripts/setup installs it; without it these rows are left out): stat of
# 10,000 names, du -s of a tree of 10,000 files in 110 folders, rm -r of 10,000 files and git
# status of a repository of 20,000 files, each the best of three rounds, the drive first in the
# first and third rounds and bindfs first in the second. Both keep the kernel's attributes and names for 1 s; each timed command starts
# after that has run out, so every name is asked of the file system; before each git status the
# kernel's caches are dropped (as root), so it forgets the inodes too. Prints the time ratios
# (drive / bindfs).
#
# LUMEN_BENCH_DRIVE_ONLY=1 leaves out the cloud drive's rows (bench/cloud-drive.sh), which
# otherwise follow.
#
# The pass-through drive opens files uncached (VolumeParams::DirectIo): through the page cache
# each byte was copied three times (backing page cache -> drive buffer -> the drive's page
# cache -> reader) in requests of 128 KiB, the kernel's read-ahead window for a FUSE mount,
# which a file system may lower but not raise, and reads stayed near a third of direct.
# Uncached, a read of 1 MiB is two requests of 512 KiB and one copy fewer. The drive names the
# backing file for each read reply (ReadSource), and the reply is spliced from its pages to the
# kernel channel: no copy out to the drive and back in, and none of the per-page pinning of a
# buffer of ours that writing a reply from memory costs. Requests stop at 512 KiB so that a
# reply and its header fit a pipe of the default largest size (/proc/sys/fs/pipe-max-size,
# 1 MiB), which is all a pipe may grow to without CAP_SYS_RESOURCE.
#
# The read target row starts each timed read, on both sides, with the page cache dropped (as
# root; sync, then drop_caches), the usual way to measure a file system's sequential read and
# the counterpart of the write row, which ends on the disk (fsync). A warm row is printed too,
# for information only: there the direct side is a single memory copy from the page cache
# and the drive's the same copy plus a round trip through the kernel channel (two thread
# wake-ups) for each 512 KiB request, so the ratio measures that latency more than the drive;
# and on the machines these were measured on (virtual, with proactive memory reclaim) warm
# figures swing widely as pages are reclaimed between rounds. Without the right to drop the
# page cache the target row is read warm, with a warning.
source "$(dirname "$0")/lib.sh"

[ -e /dev/fuse ] || { echo "drive benchmark: no /dev/fuse"; exit 1; }
build_bench_target lumen_drive_bench
drive_driver="$bench_build/bench/lumen_drive_bench"
make_work_dir
backing="$work/backing"
drive="$work/drive"
mkdir -p "$backing/many" "$drive"

driver_pid=""
peer_mount="$work/bindfs"
peer_pid=""
stop_both() {
  stop_drive_driver
  if [ -n "$peer_pid" ]; then
    fusermount3 -u -z "$peer_mount" 2>/dev/null || umount -l "$peer_mount" 2>/dev/null || true
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=""
  fi
}
bench_stop=stop_both

"$drive_driver" "$backing" "$drive" > "$work/driver.out" &
driver_pid=$!
for _ in $(seq 100); do grep -q mounted "$work/driver.out" 2>/dev/null && break; sleep 0.1; done
grep -q mounted "$work/driver.out" || { echo "drive benchmark: the drive did not mount"; exit 1; }

head -c $((1024 * 1024 * 1024)) /dev/urandom > "$backing/read.bin"
(cd "$backing/many" && seq -f "f%g" 0 9999 | xargs touch)
seq -f "f%g" 0 9999 > "$work/names"
sync

write_1g() { dd if=/dev/zero of="$1" bs=1M count=1024 conv=fsync status=none && echo 1073741824; }
read_1g() { dd if="$1" of=/dev/null bs=1M status=none && stat -c %s "$1"; }
stat_many() { (cd "$1" && xargs -a "$work/names" stat -c %s | wc -l); }

race write_1g "$drive/written.bin" -- write_1g "$backing/direct.bin"
write_ours=$ours_secs write_peer=$peer_secs
cat "$backing/read.bin" > /dev/null
race_read "drive benchmark" read_1g "$drive/read.bin" -- read_1g "$backing/read.bin"
[ "$ours" = "$peer" ] || { echo "drive benchmark: read sizes differ: $ours vs $peer"; exit 1; }
read_ours=$ours_secs read_peer=$peer_secs
cat "$backing/read.bin" > /dev/null
race read_1g "$drive/read.bin" -- read_1g "$backing/read.bin"
[ "$ours" = "$peer" ] || { echo "drive benchmark: warm read sizes differ: $ours vs $peer"; exit 1; }
warm_ours=$ours_secs warm_peer=$peer_secs

stat_ours=""; stat_peer=""
for _ in 1 2 3; do
  sleep 1.2
  timed stat_many "$drive/many"; ours=$out; stat_ours=$(awk -v a="$secs" -v b="${stat_ours:-1e9}" 'BEGIN { print (a < b) ? a : b }')
  timed stat_many "$backing/many"; peer=$out; stat_peer=$(awk -v a="$secs" -v b="${stat_peer:-1e9}" 'BEGIN { print (a < b) ? a : b }')
done
[ "$ours" = "$peer" ] || { echo "drive benchmark: stat counts differ: $ours vs $peer"; exit 1; }

echo "write 1 GiB (dd bs=1M, fsync): drive ${write_ours}s, direct ${write_peer}s"
echo "read 1 GiB (dd bs=1M, $read_cache): drive ${read_ours}s, direct ${read_peer}s"
echo "read 1 GiB (dd bs=1M, warm page cache; for information, not the target): drive ${warm_ours}s," \
  "direct ${warm_peer}s, ratio $(ratio "$warm_peer" "$warm_ours")"
echo "stat $ours files by name: drive ${stat_ours}s, direct ${stat_peer}s"
write_ratio=$(ratio "$write_peer" "$write_ours")
read_ratio=$(ratio "$read_peer" "$read_ours")
stat_ratio=$(ratio "$stat_ours" "$stat_peer")
check_target "write speed (drive / direct)" "$write_ratio" ">=" 0.5
check_target "read speed (drive / direct)" "$read_ratio" ">=" 0.5
check_target "stat time (drive / direct)" "$stat_ratio" "<=" 10

# The metadata rows against bindfs over the same backing folder. bindfs runs in the foreground
# of a process of its own (its default several-thread loop), so the script can stop it.
if command -v bindfs > /dev/null; then
  mkdir -p "$peer_mount"
  bindfs -f "$backing" "$peer_mount" 2> "$work/bindfs.err" &
  peer_pid=$!
  for _ in $(seq 100); do grep -qF " $peer_mount " /proc/self/mountinfo && break; sleep 0.1; done
  grep -qF " $peer_mount " /proc/self/mountinfo || { echo "drive benchmark: bindfs did not mount"; cat "$work/bindfs.err"; exit 1; }

  # 10 folders of 10 sub-folders of 100 files.
  for d in $(seq 0 9); do
    for s in $(seq 0 9); do mkdir -p "$backing/tree/d$d/s$s"; (cd "$backing/tree/d$d/s$s" && touch $(seq -f "f%g" 0 99)); done
  done
  # The files rm -r takes away, made anew (untimed) before each timed removal.
  make_doomed() { mkdir "$backing/doomed" && (cd "$backing/doomed" && seq -f "f%g" 0 9999 | xargs touch) && sync; }
  names_timed_out() { sleep 1.2; }
  du_tree() { du -s "$1/tree" | cut -f1; }
  remove_doomed() { rm -r "$1/doomed" && echo removed; }
  # A repository of 20,000 small files in 200 folders, one copy for each side, so that each
  # side's index holds the inode numbers and times that side shows; an untimed status on each
  # side first brings its index up to date.
  make_repo() {
    local repo=$backing/repo-ours d f
    mkdir "$repo"
    for d in $(seq 0 199); do
      mkdir "$repo/d$d"
      for f in $(seq 0 99); do echo "file $f of folder $d" > "$repo/d$d/f$f.txt"; done
    done
    git -C "$repo" init -q
    git -C "$repo" add -A
    # No automatic gc: packing in the background would race the copy below.
    git -C "$repo" -c gc.auto=0 -c user.name=bench -c user.email=bench@localhost commit -q -m files
    cp -a "$repo" "$backing/repo-peer"
  }
  git_status() { git -C "$1" status --porcelain | wc -l; }
  make_repo
  sync
  git_status "$drive/repo-ours" > /dev/null
  git_status "$peer_mount/repo-peer" > /dev/null

  race_turns=1 race_before=names_timed_out race stat_many "$drive/many" -- stat_many "$peer_mount/many"
  [ "$ours" = "$peer" ] || { echo "drive benchmark: bindfs stat counts differ: $ours vs $peer"; exit 1; }
  names_ours=$ours_secs names_peer=$peer_secs
  race_turns=1 race_before=names_timed_out race du_tree "$drive" -- du_tree "$peer_mount"
  [ "$ours" = "$peer" ] || { echo "drive benchmark: du sizes differ: $ours vs $peer"; exit 1; }
  du_ours=$ours_secs du_peer=$peer_secs
  race_turns=1 race_setup=make_doomed race_before=names_timed_out race remove_doomed "$drive" -- remove_doomed "$peer_mount"
  rm_ours=$ours_secs rm_peer=$peer_secs
  # With the kernel's caches dropped (names, inodes and pages, as memory pressure takes them)
  # before each timed status, git finds every file by its inode number afresh.
  race_turns=1 race_read "drive benchmark" git_status "$drive/repo-ours" -- git_status "$peer_mount/repo-peer"
  [ "$ours" = 0 ] && [ "$peer" = 0 ] || { echo "drive benchmark: git status saw changes: $ours vs $peer"; exit 1; }
  git_ours=$ours_secs git_peer=$peer_secs git_cache=${read_cache/each read/each status}

  echo "stat 10000 files by name: drive ${names_ours}s, bindfs ${names_peer}s"
  echo "du -s of 10000 files in 110 folders: drive ${du_ours}s, bindfs ${du_peer}s"
  echo "rm -r of 10000 files: drive ${rm_ours}s, bindfs ${rm_peer}s"
  echo "git status of 20000 files in 200 folders ($git_cache): drive ${git_ours}s, bindfs ${git_peer}s"
  names_ratio=$(ratio "$names_ours" "$names_peer")
  du_ratio=$(ratio "$du_ours" "$du_peer")
  rm_ratio=$(ratio "$rm_ours" "$rm_peer")
  git_ratio=$(ratio "$git_ours" "$git_peer")
  check_target "stat time (drive / bindfs)" "$names_ratio" "<=" 1.0
  check_target "du time (drive / bindfs)" "$du_ratio" "<=" 1.0
  check_target "rm time (drive / bindfs)" "$rm_ratio" "<=" 1.0
  check_target "git status time (drive / bindfs)" "$git_ratio" "<=" 1.2
else
  echo "drive benchmark: bindfs is not installed (scripts/setup installs it); the rows against it are left out"
fi

# The cloud drive's rows come from their own script: its own stand-in, mount and cache. It prints
# its own target rows; its failure counts as a miss here, after the rows above are all printed.
if [ "${LUMEN_BENCH_DRIVE_ONLY:-}" != 1 ] && ! "$(dirname "$0")/cloud-drive.sh"; then
  echo "drive benchmark: the cloud drive's benchmark failed (above)"
  targets_missed=$((targets_missed + 1))
fi
end_targets
