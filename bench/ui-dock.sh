#!/usr/bin/env bash
# Runs bench/ui-dock.mjs: the interface in headless chromium against the stand-in (see the .mjs for
# what it measures and its target), its lines shown as they come, then holds the longest task to
# its target (check_target in lib.sh): a miss fails the script. Needs Debian's chromium and the
# npm packages (scripts/setup).
source "$(dirname "$0")/lib.sh"
cd "$repo_root"
out=$(node bench/ui-dock.mjs | tee /dev/stderr)

# The browser reports only tasks over 50 ms, so with none reported the longest took at most 50.
longest=$(sed -n 's/^ui-dock long tasks.*; longest \([0-9.]*\) ms.*/\1/p' <<< "$out")
grep -q '^ui-dock long tasks.*longest under 50 ms' <<< "$out" && longest=50
check_target "ui-dock longest task (ms)" "$longest" "<=" 100
end_targets
