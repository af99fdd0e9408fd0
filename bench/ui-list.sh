#!/usr/bin/env bash
# Runs bench/ui-list.mjs: the interface in headless chromium against the stand-in (see the .mjs for
# what it measures and its targets), its lines shown as they come, then holds its four figures to
# their targets (check_target in lib.sh): a missed one fails the script. Needs Debian's chromium
# and the npm packages (scripts/setup).
source "$(dirname "$0")/lib.sh"
cd "$repo_root"
out=$(node bench/ui-list.mjs | tee /dev/stderr)

# The figure after ": " on the line that starts with $1.
figure() { sed -n "s/^$1[^:]*: \([0-9.]*\).*/\1/p" <<< "$out"; }
for label in "ui-list" "ui-list grid"; do
  check_target "$label time (10,000 / 1,000 items)" "$(figure "$label time ratio")" "<=" 3
  check_target "$label slowest step at 10,000 items (ms)" "$(figure "$label slowest step")" "<" 300
done
end_targets
