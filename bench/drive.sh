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
# Against bindfs too: 200 small files (16 KiB) read one after another (xargs cat) while another
# program reads the 1 GiB file sequentially (dd bs=1M), the page cache dropped first, timing
# both (at rest also through a second bindfs mounted with -o direct_io, for information: see
# race_small_beside_large); and fio's 4 KiB random reads with 1 and 4 jobs (against that second
# bindfs, see fio_iops; fio comes from scripts/setup, and without it these rows are left out).
# Then the stat, rm -r, git status, fio and small-files rows run again LOADED: with twice as
# many busy processes as the machine has processors running beside both sides; stat, rm -r and
# fio there go in parts, the sides taking turns at each part (see interleave), and the small
# files in five rounds, each side's mean (see race_small_beside_large). Targets: at least
# bindfs's speed on each (time ratios at most 1.0, IOPS ratios at least 1.0). The whole
# script takes 10–17 minutes on the 8-core machine (7.5 in one run at load 12–29).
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
load_pids=()
peer_mount="$work/bindfs"
peer_pid=""
direct_peer_mount="$work/bindfs-direct"
direct_peer_pid=""
stop_peer() {
  local -n pid=$2
  [ -n "$pid" ] || return 0
  fusermount3 -u -z "$1" 2>/dev/null || umount -l "$1" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
stop_both() {
  stop_load
  stop_drive_driver
  stop_peer "$peer_mount" peer_pid
  stop_peer "$direct_peer_mount" direct_peer_pid
}
# A CPU load for the loaded rows: twice as many busy processes as the machine has processors,
# started before the rows and stopped after them, so both sides run under the same load (the
# rounds alternate).
start_load() {
  local i
  for i in $(seq $((2 * $(nproc)))); do
    (while :; do :; done) &
    load_pids+=($!)
  done
}
stop_load() {
  [ "${#load_pids[@]}" -gt 0 ] || return 0
  kill "${load_pids[@]}" 2>/dev/null || true
  wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}
bench_stop=stop_both

"$drive_driver" "$backing" "$drive" > "$work/driver.out" &
driver_pid=$!
for _ in $(seq 100); do grep -q mounted "$work/driver.out" 2>/dev/null && break; sleep 0.1; done
grep -q mounted "$work/driver.out" || { echo "drive benchmark: the drive did not mount"; exit 1; }

head -c $((1024 * 1024 * 1024)) /dev/urandom > "$backing/read.bin"
(cd "$backing/many" && seq -f "f%g" 0 9999 | xargs touch)
seq -f "f%g" 0 9999 > "$work/names"
split -n l/10 -d -a 1 "$work/names" "$work/names."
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

  # 200 files of 16 KiB, read one after another by one program while another reads the 1 GiB
  # file sequentially: each side's time for the small files and for the large read, the page
  # cache dropped (as root) before each round, so the large read comes from the disk.
  mkdir -p "$backing/small"
  for f in $(seq 0 199); do head -c 16384 /dev/urandom > "$backing/small/s$f"; done
  seq -f "s%g" 0 199 > "$work/small_names"
  small_beside_large() {
    local mount=$1 started ended
    (
      started=$(date +%s%N)
      dd if="$mount/read.bin" of=/dev/null bs=1M status=none
      echo $(($(date +%s%N) - started)) > "$work/large.ns"
    ) &
    local reader=$!
    sleep 0.2
    started=$(date +%s%N)
    (cd "$mount/small" && xargs -a "$work/small_names" cat | wc -c) > "$work/small.bytes"
    ended=$(date +%s%N)
    wait "$reader"
    [ "$(cat "$work/small.bytes")" = $((200 * 16384)) ] || { echo "drive benchmark: small files read short"; exit 1; }
    small_secs=$(awk -v ns=$((ended - started)) 'BEGIN { printf "%.3f", ns / 1e9 }')
    large_secs=$(awk -v ns="$(cat "$work/large.ns")" 'BEGIN { printf "%.3f", ns / 1e9 }')
  }
  # race_small_beside_large <rest|loaded>: rounds with the side going first turning from round
  # to round. At rest three, each side's best figure; loaded five, each side's mean, since there
  # one round of either side moved by up to twice with where the busy processes ran (0.48–0.90 s
  # for the drive's small files, 0.48–1.00 s for bindfs's, in six rounds taking turns), so the
  # best of a few said more about luck than about either side (as with the other loaded rows).
  # At rest a third side, for information: the bindfs mounted with -o direct_io, whose reads are
  # uncached as the drive's are. Under direct I/O the kernel sends the read at a file's end to
  # the file system, and makes the reader's whole buffer present before the request (cat's
  # 128 KiB, allocated for each file, against the 16 KiB a cached read copies), which the
  # reader then gives back; that side shows what the page cache alone is worth in this row.
  # Each round's figures are printed too (small_rounds), as the row moves from round to round.
  race_small_beside_large() {
    local rounds=3 how=best round side
    local -a sides=(ours peer direct)
    [ "$1" = rest ] || { rounds=5; how=mean; sides=(ours peer); }
    local -A figures=() mounts=([ours]="$drive" [peer]="$peer_mount" [direct]="$direct_peer_mount")
    # Untimed first, the large file read once from the backing folder: on a virtual machine that
    # hands free memory back to its host, the first round after a pause found the memory for
    # its page cache given back and read the large file four times slower, whichever side went
    # first (1.6–2.1 s against 0.3–0.6 s), and the drive goes first in round one.
    can_drop_page_cache && drop_page_cache
    cat "$backing/read.bin" > /dev/null
    for round in $(seq "$rounds"); do
      for side in $(rotated $((round - 1)) "${sides[@]}"); do
        can_drop_page_cache && drop_page_cache
        small_beside_large "${mounts[$side]}"
        figures[small_$side]+=" $small_secs"; figures[large_$side]+=" $large_secs"
      done
    done
    small_rounds=""
    for side in "${sides[@]}"; do
      printf -v "small_$side" %s "$(summary "$how" ${figures[small_$side]})"
      printf -v "large_$side" %s "$(summary "$how" ${figures[large_$side]})"
      local -a smalls=(${figures[small_$side]}) larges=(${figures[large_$side]}) pairs=()
      for round in "${!smalls[@]}"; do pairs+=("${smalls[round]}/${larges[round]}"); done
      small_rounds+="${small_rounds:+; }$side ${pairs[*]}"
    done
  }
  # rotated <n> <item>...: the items, the first n moved to the end.
  rotated() {
    local n=$(($1 % ($# - 1))); shift
    echo "${@:n+1}" "${@:1:n}"
  }
  # summary <best|mean> <figure>...: the least of the figures, or their mean.
  summary() {
    local how=$1; shift
    echo "$@" | awk -v how="$how" '{ for (i = 1; i <= NF; i++) { s += $i; if (i == 1 || $i < m) m = $i }
      printf "%.3f", how == "best" ? m : s / NF }'
  }
  # fio's 4 KiB random reads of a 256 MiB file (one for each job) for 4 s through the page
  # cache's back door on both sides: the drive opens its files uncached, and so does the bindfs
  # mount these rows read through (-o direct_io, a second bindfs over the same folder), so every
  # read is a request to the file system, served from the backing file's page cache. (fio's own
  # O_DIRECT would not compare the same: bindfs passes it on to the backing file, which is then
  # read from the disk, where the drive reads it through the page cache.) Prints the IOPS of
  # all jobs together and notes it in $work, where fio_best finds the best of a race.
  fio=$(command -v fio || true)
  [ -n "$fio" ] || echo "drive benchmark: fio is not installed (scripts/setup installs it); its rows are left out"
  # fio_run <mount> <jobs> <seconds>: prints the IOPS of all jobs together.
  fio_run() {
    (cd "$1/fio" && fio --name=randread --rw=randread --bs=4k --size=256M --numjobs="$2" \
      --ioengine=psync --time_based --runtime="$3" --group_reporting --minimal | cut -d';' -f8)
  }
  fio_iops() {
    local mount=$1 jobs=$2 iops
    iops=$(fio_run "$mount" "$jobs" 4)
    echo "$iops" >> "$work/fio.$(basename "$mount").$jobs"
    echo "$iops"
  }
  fio_best() { sort -n "$work/fio.$(basename "$1").$2" | tail -n 1; rm -f "$work/fio.$(basename "$1").$2"; }
  if [ -n "$fio" ]; then
    mkdir -p "$backing/fio"
    # The files fio reads, laid out once (fio names them after the job and its number).
    (cd "$backing/fio" && fio --name=randread --rw=randread --bs=4k --size=256M --numjobs=4 --create_only=1 \
      --minimal > /dev/null)
    sync
  fi
  mkdir -p "$direct_peer_mount"
  bindfs -f -o direct_io "$backing" "$direct_peer_mount" 2> "$work/bindfs-direct.err" &
  direct_peer_pid=$!
  for _ in $(seq 100); do grep -qF " $direct_peer_mount " /proc/self/mountinfo && break; sleep 0.1; done
  grep -qF " $direct_peer_mount " /proc/self/mountinfo || { echo "drive benchmark: bindfs -o direct_io did not mount"; cat "$work/bindfs-direct.err"; exit 1; }
  # Loaded, one round of a whole command moved by up to four times with where the busy
  # processes happened to run, far more than the two sides differ (loaded stat took 2.7, 2.5
  # and 0.7 s on the drive in one run), so the best of three rounds said more about luck than
  # about either side. There the work goes in parts, the sides taking turns at each part (which
  # side goes first turns from part to part and round to round), so both run under the same
  # load at almost the same moment; over three rounds each side's figure is its total per
  # round: the time of all parts, or the mean of their IOPS (interleave_rate set).
  # interleave <parts> <command> <ours mount> <peer mount>: the command is given the mount, the
  # part (0-based) and the side, and prints a count; $ours/$peer are each side's counts added
  # up. Untimed before each round: $interleave_setup (when set), then $race_before.
  interleave() {
    local parts=$1 part_cmd=$2 ours_mount=$3 peer_mount=$4 round part side
    local ours_total=0 peer_total=0 ours_count=0 peer_count=0
    for round in 1 2 3; do
      [ -z "${interleave_setup:-}" ] || $interleave_setup
      ${race_before:-}
      for part in $(seq 0 $((parts - 1))); do
        for side in $([ $(((round + part) % 2)) = 1 ] && echo "ours peer" || echo "peer ours"); do
          local -n mount="${side}_mount" total="${side}_total" count="${side}_count"
          timed "$part_cmd" "$mount" "$part" "$side"
          total=$(awk -v a="$total" -v b="$secs" 'BEGIN { print a + b }')
          count=$((count + out))
          unset -n mount total count
        done
      done
    done
    ours=$ours_count; peer=$peer_count
    if [ -n "${interleave_rate:-}" ]; then
      ours_secs=$((ours_count / (3 * parts))); peer_secs=$((peer_count / (3 * parts)))
    else
      ours_secs=$(awk -v t="$ours_total" 'BEGIN { printf "%.3f", t / 3 }')
      peer_secs=$(awk -v t="$peer_total" 'BEGIN { printf "%.3f", t / 3 }')
    fi
  }
  stat_part() { (cd "$1/many" && xargs -a "$work/names.$2" stat -c %s | wc -l); }
  # Ten folders of 1,000 files for each side, made anew (untimed) before each round.
  make_doomed_parts() {
    local side part
    for side in ours peer; do
      for part in $(seq 0 9); do
        mkdir -p "$backing/doomed-$side/p$part"
        (cd "$backing/doomed-$side/p$part" && seq -f "f%g" 0 999 | xargs touch)
      done
    done
    sync
  }
  remove_part() { rm -r "$1/doomed-$3/p$2" && echo 1000; }
  remove_doomed_parents() { rmdir "$backing/doomed-ours" "$backing/doomed-peer"; }
  # One second of fio's random reads (see fio_iops).
  fio_part_iops() { fio_run "$1" "$fio_jobs" 1; }
  # The rows run again under load (below): stat, rm -r, git status, fio and the small files
  # beside a large read, each side's figures kept as "<row>_<ours|peer>_<rest|loaded>". At rest
  # stat, rm -r and fio are races of the whole command; loaded they go in parts (interleave).
  metadata_rows() {
    if [ "$1" = rest ]; then
      race_turns=1 race_before=names_timed_out race stat_many "$drive/many" -- stat_many "$peer_mount/many"
    else
      race_before=names_timed_out interleave 10 stat_part "$drive" "$peer_mount"
    fi
    [ "$ours" = "$peer" ] || { echo "drive benchmark: bindfs stat counts differ: $ours vs $peer"; exit 1; }
    printf -v "names_ours_$1" %s "$ours_secs"; printf -v "names_peer_$1" %s "$peer_secs"
    if [ "$1" = rest ]; then
      race_turns=1 race_setup=make_doomed race_before=names_timed_out race remove_doomed "$drive" -- remove_doomed "$peer_mount"
    else
      interleave_setup=make_doomed_parts race_before=names_timed_out interleave 10 remove_part "$drive" "$peer_mount"
      remove_doomed_parents
    fi
    printf -v "rm_ours_$1" %s "$ours_secs"; printf -v "rm_peer_$1" %s "$peer_secs"
    # With the kernel's caches dropped (names, inodes and pages, as memory pressure takes them)
    # before each timed status, git finds every file by its inode number afresh.
    race_turns=1 race_read "drive benchmark" git_status "$drive/repo-ours" -- git_status "$peer_mount/repo-peer"
    [ "$ours" = 0 ] && [ "$peer" = 0 ] || { echo "drive benchmark: git status saw changes: $ours vs $peer"; exit 1; }
    printf -v "git_ours_$1" %s "$ours_secs"; printf -v "git_peer_$1" %s "$peer_secs"
    if [ -n "$fio" ]; then
      for fio_jobs in 1 4; do
        if [ "$1" = rest ]; then
          race_turns=1 race fio_iops "$drive" "$fio_jobs" -- fio_iops "$direct_peer_mount" "$fio_jobs"
          ours_secs=$(fio_best "$drive" "$fio_jobs") peer_secs=$(fio_best "$direct_peer_mount" "$fio_jobs")
        else
          interleave_rate=1 interleave 4 fio_part_iops "$drive" "$direct_peer_mount"
        fi
        printf -v "fio${fio_jobs}_ours_$1" %s "$ours_secs"; printf -v "fio${fio_jobs}_peer_$1" %s "$peer_secs"
      done
    fi
    race_small_beside_large "$1"
    printf -v "small_rounds_$1" %s "$small_rounds"
    printf -v "small_ours_$1" %s "$small_ours"; printf -v "small_peer_$1" %s "$small_peer"
    printf -v "large_ours_$1" %s "$large_ours"; printf -v "large_peer_$1" %s "$large_peer"
    [ "$1" != rest ] || { small_direct_rest=$small_direct large_direct_rest=$large_direct; }
  }
  metadata_rows rest
  race_turns=1 race_before=names_timed_out race du_tree "$drive" -- du_tree "$peer_mount"
  [ "$ours" = "$peer" ] || { echo "drive benchmark: du sizes differ: $ours vs $peer"; exit 1; }
  du_ours=$ours_secs du_peer=$peer_secs
  git_cache=${read_cache/each read/each status}
  start_load
  metadata_rows loaded
  stop_load

  du_ratio=$(ratio "$du_ours" "$du_peer")
  echo "du -s of 10000 files in 110 folders: drive ${du_ours}s, bindfs ${du_peer}s"
  for state in rest loaded; do
    label=$([ "$state" = rest ] && echo "" || echo ", loaded")
    names_ours=names_ours_$state names_peer=names_peer_$state rm_ours=rm_ours_$state rm_peer=rm_peer_$state
    git_ours=git_ours_$state git_peer=git_peer_$state
    small_ours=small_ours_$state small_peer=small_peer_$state large_ours=large_ours_$state large_peer=large_peer_$state
    echo "stat 10000 files by name$label: drive ${!names_ours}s, bindfs ${!names_peer}s"
    echo "rm -r of 10000 files$label: drive ${!rm_ours}s, bindfs ${!rm_peer}s"
    echo "git status of 20000 files in 200 folders ($git_cache$label): drive ${!git_ours}s, bindfs ${!git_peer}s"
    echo "200 small files read beside a 1 GiB sequential read (page cache dropped first$label): small files" \
      "drive ${!small_ours}s, bindfs ${!small_peer}s; the large read drive ${!large_ours}s, bindfs ${!large_peer}s"
    [ "$state" != rest ] || echo "  the same through bindfs -o direct_io (uncached, as the drive's files; no target):" \
      "small files ${small_direct_rest}s ($(ratio "$small_ours_rest" "$small_direct_rest") of it on the drive)," \
      "the large read ${large_direct_rest}s"
    small_rounds=small_rounds_$state
    echo "  round by round, small files/the large read in seconds (ours: the drive, peer: bindfs, direct: bindfs -o direct_io): ${!small_rounds}"
    if [ -n "$fio" ]; then
      for jobs in 1 4; do
        fio_ours=fio${jobs}_ours_$state fio_peer=fio${jobs}_peer_$state
        echo "fio 4 KiB random reads, $jobs job(s)$label: drive ${!fio_ours} IOPS, bindfs ${!fio_peer} IOPS"
      done
    fi
  done
  check_target "du time (drive / bindfs)" "$du_ratio" "<=" 1.0
  for state in rest loaded; do
    label=$([ "$state" = rest ] && echo "" || echo ", loaded")
    names_ours=names_ours_$state names_peer=names_peer_$state rm_ours=rm_ours_$state rm_peer=rm_peer_$state
    git_ours=git_ours_$state git_peer=git_peer_$state
    small_ours=small_ours_$state small_peer=small_peer_$state large_ours=large_ours_$state large_peer=large_peer_$state
    check_target "stat time$label (drive / bindfs)" "$(ratio "${!names_ours}" "${!names_peer}")" "<=" 1.0
    check_target "rm time$label (drive / bindfs)" "$(ratio "${!rm_ours}" "${!rm_peer}")" "<=" 1.0
    check_target "git status time$label (drive / bindfs)" "$(ratio "${!git_ours}" "${!git_peer}")" "<=" 1.0
    check_target "small files beside a large read, time$label (drive / bindfs)" \
      "$(ratio "${!small_ours}" "${!small_peer}")" "<=" 1.0
    check_target "large read beside small files, time$label (drive / bindfs)" \
      "$(ratio "${!large_ours}" "${!large_peer}")" "<=" 1.0
    if [ -n "$fio" ]; then
      for jobs in 1 4; do
        fio_ours=fio${jobs}_ours_$state fio_peer=fio${jobs}_peer_$state
        check_target "fio random read IOPS, $jobs job(s)$label (drive / bindfs)" \
          "$(ratio "${!fio_ours}" "${!fio_peer}")" ">=" 1.0
      done
    fi
  done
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
