#!/usr/bin/env bash
# Cloud drive over the local stand-in, each against the same work without the drive, best of
# three rounds, our side first in the first and third and the peer first in the second:
#   cached read:   reading a 1 GiB file through the drive once its cache file is complete,
#                  against reading that cache file directly (target: speed ratio >= 0.6),
#                  with the page cache dropped before each read (as root), as bench/drive.sh
#                  reads and for the same reasons; a warm row follows for information only;
#   first read:    reading a 256 MiB file through the drive with no cache file (the drive
#                  fetches it, then serves it), against download_file of it (target >= 0.8);
#   write-back:    writing a new 256 MiB file onto the drive, close(2) returning once it is
#                  uploaded, against upload_file of the same file (target >= 0.8); both sides
#                  upload in parts, as upload_file does above the single-upload size;
#   small files:   copying 1,000 files of 4 KiB into a new folder on the drive (cp -r, each file
#                  closed and so uploaded before the next), against upload_file of the same
#                  files one after another into a new cloud folder (target >= 0.8).
# Each side of the first read, write-back and small-file rows runs, in each round, on a stand-in
# of its own, started for it with a new account (holding only the file the row reads) and stopped
# after it, and our side on a new mount over it with an empty cache: the stand-in's cost per
# request grows with what it holds, which otherwise lands on whichever side comes later. The disk
# is synced (untimed) before each of these timed sides, so that neither pays for the flush of what
# the rows and rounds before it wrote. The cached read rows share one stand-in and mount: their
# timed work does not reach the stand-in. Prints a "target met" or "target missed: <row> <ratio> <
# <target>" line for every row, then fails if any row missed (check_target in lib.sh).
# Needs /dev/fuse (and root, or fusermount3), curl and scripts/setup (tsx). The drive's files are
# opened uncached and their read replies are spliced from the cache file (see bench/drive.sh).
source "$(dirname "$0")/lib.sh"

[ -e /dev/fuse ] || { echo "cloud drive benchmark: no /dev/fuse"; exit 1; }
command -v curl >/dev/null || { echo "cloud drive benchmark: curl is not installed"; exit 1; }
build_driver
build_bench_target lumen_cloud_drive_bench
drive_driver="$bench_build/bench/lumen_cloud_drive_bench"
make_work_dir
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/mid.bin"
mkdir -p "$work/small"
for i in $(seq -w 1000); do head -c 4096 /dev/urandom > "$work/small/f$i.bin"; done
race_turns=1

uploaded_as() {
  local id
  id=$("$driver" upload "$api" "$1" 2>/dev/null)
  curl -sf -X PATCH -H "$auth" -H 'Content-Type: application/json' -d "{\"name\":\"$2\"}" \
    "$api/storage/files/$id/rename" > /dev/null
  printf '%s' "$id"
}
cache="$work/cache"
drive="$work/drive"
mkdir -p "$drive"
# The drive keeps its cache files in its account's folder of the cache, the only one there.
cache_file() { printf '%s/%s' "$(echo "$cache"/account.*)" "$(printf '%s' "$1" | sed 's/[^A-Za-z0-9-]/_/g')"; }

driver_pid=""
# The drive over the running stand-in, with an empty cache; its root is listed once, untimed, as
# the rows before had it listed when every row shared one mount.
mount_drive() {
  mkdir -p "$cache"
  "$drive_driver" "$api" "$cache" "$drive" > "$work/driver.out" 2> "$work/driver.err" &
  driver_pid=$!
  for _ in $(seq 100); do grep -q mounted "$work/driver.out" 2>/dev/null && break; sleep 0.1; done
  grep -q mounted "$work/driver.out" || { echo "cloud drive benchmark: the drive did not mount"; cat "$work/driver.err"; exit 1; }
  ls -l "$drive" > /dev/null
}
unmount_drive() { stop_drive_driver; rm -rf "$cache"; }
bench_stop=unmount_drive

# race_setup of the rows that run each side on its own stand-in: $1 is the side, $fresh_upload
# (when set) the file the new account holds, as mid.bin.
start_side() {
  start_stand_in
  [ -z "${fresh_upload:-}" ] || mid_id=$(uploaded_as "$fresh_upload" mid.bin)
  [ "$1" = peer ] || mount_drive
  sync
}
end_side() { unmount_drive; stop_stand_in; }

read_all() { dd if="$1" of=/dev/null bs=1M status=none && stat -c %s "$1"; }
download_mid() { "$driver" download "$api" "$mid_id" "$work/downloaded.bin" 2>/dev/null && stat -c %s "$work/downloaded.bin"; }
# A new name each round (rounds run in subshells): every write-back is an upload of a new file.
write_back() { dd if="$work/mid.bin" of="$drive/up$(date +%s%N).bin" bs=1M status=none && echo ok; }
upload_mid() { "$driver" upload "$api" "$work/mid.bin" 2>/dev/null > /dev/null && echo ok; }
copy_small() {
  local folder
  folder="$drive/small$(date +%s%N)"
  cp -r "$work/small" "$folder" && find "$folder" -type f | wc -l
}
upload_small() { "$driver" upload-folder "$api" "$work/small" "peer$(date +%s%N)" 2>/dev/null; }

start_stand_in
big_id=$(uploaded_as "$work/big.bin" big.bin)
mount_drive
read_all "$drive/big.bin" > /dev/null
cmp -s "$work/big.bin" "$(cache_file "$big_id")" || { echo "cloud drive benchmark: the fetched file differs"; exit 1; }
race_read "cloud drive benchmark" read_all "$drive/big.bin" -- read_all "$(cache_file "$big_id")"
[ "$ours" = "$peer" ] || { echo "cloud drive benchmark: cached read sizes differ: $ours vs $peer"; exit 1; }
cached_ours=$ours_secs cached_peer=$peer_secs
read_all "$(cache_file "$big_id")" > /dev/null
race read_all "$drive/big.bin" -- read_all "$(cache_file "$big_id")"
[ "$ours" = "$peer" ] || { echo "cloud drive benchmark: warm cached read sizes differ: $ours vs $peer"; exit 1; }
warm_ours=$ours_secs warm_peer=$peer_secs
end_side

race_setup=start_side race_teardown=end_side fresh_upload="$work/mid.bin" \
  race read_all "$drive/mid.bin" -- download_mid
[ "$ours" = "$peer" ] || { echo "cloud drive benchmark: first read sizes differ: $ours vs $peer"; exit 1; }
first_ours=$ours_secs first_peer=$peer_secs
race_setup=start_side race_teardown=end_side race write_back -- upload_mid
[ "$ours" = ok ] && [ "$peer" = ok ] || { echo "cloud drive benchmark: a write-back or upload failed"; exit 1; }
write_ours=$ours_secs write_peer=$peer_secs
race_setup=start_side race_teardown=end_side race copy_small -- upload_small
[ "$ours" = 1000 ] && [ "$peer" = 1000 ] || { echo "cloud drive benchmark: small files: $ours and $peer of 1000"; exit 1; }
small_ours=$ours_secs small_peer=$peer_secs

cached_ratio=$(ratio "$cached_peer" "$cached_ours")
first_ratio=$(ratio "$first_peer" "$first_ours")
write_ratio=$(ratio "$write_peer" "$write_ours")
small_ratio=$(ratio "$small_peer" "$small_ours")
echo "cached read of 1 GiB ($read_cache): drive ${cached_ours}s, cache file ${cached_peer}s," \
  "ratio $cached_ratio (target >= 0.6)"
echo "cached read of 1 GiB (warm page cache; for information, not the target): drive ${warm_ours}s," \
  "cache file ${warm_peer}s, ratio $(ratio "$warm_peer" "$warm_ours")"
echo "first read of 256 MiB: drive ${first_ours}s, download_file ${first_peer}s, ratio $first_ratio (target >= 0.8)"
echo "write-back of 256 MiB at close: drive ${write_ours}s, upload_file ${write_peer}s," \
  "ratio $write_ratio (target >= 0.8)"
echo "1,000 new files of 4 KiB: drive ${small_ours}s, upload_file ${small_peer}s, ratio $small_ratio (target >= 0.8)"

check_target "cached read (drive / cache file)" "$cached_ratio" ">=" 0.6
check_target "first read (drive / download_file)" "$first_ratio" ">=" 0.8
check_target "write-back (drive / upload_file)" "$write_ratio" ">=" 0.8
check_target "small files (drive / upload_file)" "$small_ratio" ">=" 0.8
end_targets
