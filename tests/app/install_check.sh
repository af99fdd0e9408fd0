#!/usr/bin/env bash
# Installs this build with scripts/install into a temporary prefix (with a space in it, so the
# entry's quoting is exercised), validates the desktop entry and its icons, and starts the
# program the way a desktop menu does: from the entry, through GIO's launcher.
#
#   install_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
started=""
cleanup() {
  if [ -n "$started" ]; then kill "$started" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/install root"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
LUMEN_INSTALL_BUILD_DIR="$build" "$source_dir/scripts/install" --prefix "$prefix" >/dev/null

program="$prefix/bin/lumenhold-drive"
entry="$prefix/share/applications/com.lumenhold.drive.desktop"
test -x "$program"
desktop-file-validate "$entry"
for size in 32x32 128x128 256x256; do
  test -s "$prefix/share/icons/hicolor/$size/apps/com.lumenhold.drive.png"
done
exec_value=$(sed -n 's/^Exec=//p' "$entry")
if [ "$exec_value" != "\"$program\"" ]; then
  echo "the entry's Exec is $exec_value, not the installed program" >&2
  exit 1
fi

gio launch "$entry"
# The process the launcher started: the one whose image is the installed program.
for _ in $(seq 1 100); do
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$program" ]; then
      started=$(basename "$(dirname "$exe")")
      break 2
    fi
  done
  sleep 0.1
done
if [ -z "$started" ]; then
  echo "the desktop entry did not start $program" >&2
  exit 1
fi
# Still running a moment later: it started, and did not fall over at once.
sleep 2
kill -0 "$started"
echo "the entry started the installed program (pid $started)"
