#!/usr/bin/env bash
# Runs bench/ui-list.mjs: the interface in headless chromium against the stand-in (see the .mjs for
# what it measures and its target). Needs Debian's chromium and the npm packages (scripts/setup).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/ui-list.mjs
