#!/usr/bin/env bash
# Sync: in the real window against the stand-in on the compiled-in ports, a first pass over
# 20 folders of 1,000 small cloud files (64 bytes each), then a pass with no changes over the
# synced folder against scan_dir of that folder alone (best of three), then the same files through
# the pass's download command alone, one after another (the bare download loop). Beside it, the
# peer: `rclone bisync` making its first pass (--resync) from the same tree served over WebDAV on
# loopback (`rclone serve webdav`) into an empty folder. LUMEN_BENCH_SYNC_FOLDERS and
# LUMEN_BENCH_SYNC_FILES change the tree for both sides.
# Targets: the first pass at least as many files per second as rclone bisync's, and the
# no-change pass at most 3 x the scan; a miss fails the script. The first pass against the bare
# loop is printed for information: it is what the pass adds to its transfers.
# Needs an optimised build with tests (the window test helpers; built here) and rclone (installed
# here from Debian when missing, as root); the first passes take minutes.
source "$(dirname "$0")/lib.sh"

export LUMEN_BENCH_SYNC_FOLDERS="${LUMEN_BENCH_SYNC_FOLDERS:-20}"
export LUMEN_BENCH_SYNC_FILES="${LUMEN_BENCH_SYNC_FILES:-1000}"
files=$((LUMEN_BENCH_SYNC_FOLDERS * LUMEN_BENCH_SYNC_FILES))

if ! command -v rclone > /dev/null; then
  [ "$(id -u)" = 0 ] || { echo "sync benchmark: rclone is missing (apt-get install rclone)"; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y rclone > /dev/null || { echo "sync benchmark: could not install rclone"; exit 1; }
fi

# The peer's first pass over the same tree: the seconds it took in $peer_secs.
rclone_first_pass() {
  local tree="$work/peer-tree" port content
  # Written by the shell itself: a process for each of 20,000 files took minutes on a busy machine.
  content=$(head -c 48 /dev/urandom | base64 -w 0)
  for d in $(seq 0 $((LUMEN_BENCH_SYNC_FOLDERS - 1))); do
    mkdir -p "$tree/Bench $d"
    for ((f = 0; f < LUMEN_BENCH_SYNC_FILES; f++)); do printf '%s' "$content" > "$tree/Bench $d/file-$f.txt"; done
  done
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  rclone serve webdav "$tree" --addr "127.0.0.1:$port" > "$work/serve.log" 2>&1 &
  serve_pid=$!
  for _ in $(seq 100); do curl -sf -o /dev/null -X PROPFIND -H "Depth: 0" "http://127.0.0.1:$port/" && break; sleep 0.1; done
  mkdir -p "$work/peer-dest" "$work/peer-work"
  # The owncloud flavour carries modification times, which bisync requires of both sides.
  timed env RCLONE_CONFIG=/dev/null RCLONE_CONFIG_PEER_TYPE=webdav RCLONE_CONFIG_PEER_URL="http://127.0.0.1:$port" \
    RCLONE_CONFIG_PEER_VENDOR=owncloud rclone bisync peer: "$work/peer-dest" --resync --workdir "$work/peer-work" -q
  peer_secs=$secs
  kill "$serve_pid" 2>/dev/null || true
  wait "$serve_pid" 2>/dev/null || true
  serve_pid=""
  local got
  got=$(find "$work/peer-dest" -type f | wc -l)
  [ "$got" = "$files" ] || { echo "sync benchmark: rclone bisync placed $got files of $files"; exit 1; }
}

stop_peer_server() { [ -z "${serve_pid:-}" ] || kill "$serve_pid" 2>/dev/null || true; }
bench_stop=stop_peer_server
make_work_dir
rclone_first_pass
peer_rate=$(awk -v n="$files" -v s="$peer_secs" 'BEGIN { printf "%.0f", n / s }')
LUMEN_BENCH_WINDOW_TYPE=RelWithDebInfo run_window_benchmark sync_bench_window '*NoChangePass*'
grep -E "^(first pass|no-change pass|bare download loop)" <<< "$out" || { echo "$out"; exit 1; }
echo "rclone bisync first pass: $files files in $peer_secs s = $peer_rate files/s"
ours_rate=$(sed -n 's/^first pass: .* = \([0-9.]*\) files\/s;.*/\1/p' <<< "$out")
check_target "sync first pass (files/s, ours / rclone bisync)" "$(ratio "${ours_rate:-0}" "$peer_rate")" ">=" 1.0
check_target "sync no-change pass (pass / scan_dir)" "$(sed -n 's/^no-change pass.*ratio \([0-9.]*\).*/\1/p' <<< "$out")" "<=" 3
end_targets
