#!/bin/sh
# Fails on any include that runs upward or sideways between the folders of
# src/. The order below is the one ARCHITECTURE.md draws, bottom first; a
# file may include from its own folder and from folders lower in the list,
# never from a folder of the same rank or above. Front ends, tools, tests,
# benchmarks and fuzzers sit on top and may include anything.
#   scripts/check-layers.sh          check, list every offending include
set -eu
cd "$(dirname "$0")/.."

# rank folder (the longest matching folder is a file's own)
LAYERS='
0 contracts
1 platform/os
2 platform/os/sim
2 platform/os/linux
2 platform/os/windows
2 platform/ui
3 datafiles
4 device
5 macros
6 keys
7 drivers
8 playback
9 lighting
10 keyd
11 controls
12 macros/ui
13 keys/ui
14 app
15 app/demo
16 app/ui
'

grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src |
  sed -e 's/^\([^:]*\):\([0-9]*\):.*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1 \2 \3/' |
  awk -v layers="$LAYERS" '
  function folder_of(path,    best, f) {
    best = ""
    for (f in rank)
      if (index(path, f "/") == 1 && length(f) > length(best)) best = f
    return best
  }
  BEGIN {
    n = split(layers, rows, "\n")
    for (i = 1; i <= n; i++) {
      if (split(rows[i], cell, " ") == 2) rank[cell[2]] = cell[1] + 0
    }
    bad = 0
  }
  {
    file = $1; line = $2; target = $3
    sub(/^src\//, "", file)
    from = folder_of(file)
    to = folder_of(target)
    # A folder missing from the order is a folder nobody placed yet.
    if (from == "") { printf "src/%s: its folder has no place in the layer order\n", file; bad++; next }
    if (to == "" && system("test -e src/" target) == 0) {
      printf "src/%s:%s: %s is in a folder with no place in the layer order\n", file, line, target
      bad++; next
    }
    # Includes of the folder itself (own headers) are not layered here.
    if (to == "" || from == to) next
    if (rank[to] < rank[from]) next
    printf "src/%s:%s: %s (rank %d) includes %s (rank %d): runs %s\n", file, line, from, rank[from], \
           target, rank[to], (rank[to] == rank[from] ? "sideways" : "upward")
    bad++
  }
  END {
    if (bad > 0) { printf "%d include(s) against the layer order (scripts/check-layers.sh)\n", bad; exit 1 }
  }'
