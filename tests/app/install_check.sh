#!/usr/bin/env bash
# Installs the release build (the one scripts/install gives users) with scripts/install into a
# temporary prefix (with a space in it, so the entry's quoting is exercised), validates the
# desktop entry and its icons, runs the installed program's cache self-test, and starts it the
# way a desktop menu does: from the entry, through GIO's launcher.
#
#   install_check.sh SOURCE_DIR RELEASE_BUILD_DIR
#
# scripts/test builds the release preset first; a release folder not yet configured is
# configured here, and scripts/install builds the program in it.
set -euo pipefail
source_dir=$1
build=$2
if [ ! -f "$build/build.ninja" ]; then
  (cd "$source_dir" && cmake --preset release -B "$build" >/dev/null)
fi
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
# The installed program runs, with every library it needs found, and checks itself.
selftest=$(TMPDIR="$work" "$program" --selftest-cache 2>&1) || true
if ! grep -qx '\[cache\] RESULT: PASS' <<<"$selftest"; then
  echo "the installed program's self-test did not pass: $selftest" >&2
  exit 1
fi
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
