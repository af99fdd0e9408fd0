#!/usr/bin/env bash
# Drive tree build: the cloud drive's tree made from a change feed of 100,000 and of 200,000
# rows, for one flat folder and for a deep tree of folders, best of fifteen builds each (the two
# sizes taking turns; CPU time of the building thread: see bench/tree_bench.cpp). Prints the
# time per row of each and the growth ratio (200,000-row build / 100,000-row build).
# Targets: growth ratio at most 2.3, and a 100,000-row build under one second; a missed target
# fails the script.
source "$(dirname "$0")/lib.sh"

build_bench_target lumen_tree_bench
driver="$bench_build/bench/lumen_tree_bench"

for shape in flat deep; do
  { read -r rows_small secs_small; read -r rows_large secs_large; } < <("$driver" "$shape" 100000 200000)
  for pair in "$rows_small $secs_small" "$rows_large $secs_large"; do
    read -r rows secs <<< "$pair"
    echo "tree $shape $rows rows: ${secs}s, $(awk -v s="$secs" -v n="$rows" 'BEGIN { printf "%.0f", s * 1e9 / n }') ns per row"
  done
  growth=$(ratio "$secs_large" "$secs_small")
  echo "tree $shape growth ratio (200,000 / 100,000 rows): $growth (target <= 2.3)"
  check_target "tree $shape growth (200,000 / 100,000 rows)" "$growth" "<=" 2.3
  check_target "tree $shape 100,000-row build (s)" "$secs_small" "<" 1.0
done
end_targets
