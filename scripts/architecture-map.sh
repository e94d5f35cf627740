#!/bin/sh
# Draws the build's libraries and programs, with the links between them, into
# ARCHITECTURE.md between its "map" markers, from CMake's graphviz output of
# a configure-only tree (build/map; Linux, tests and benchmarks left out).
#   scripts/architecture-map.sh           rewrite the picture
#   scripts/architecture-map.sh --check   fail when the picture is out of date
set -eu
cd "$(dirname "$0")/.."
mode="${1:-write}"
out=build/map
mkdir -p "$out"
cat >"$out/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_CUSTOM_TARGETS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_test$;_bench$;^kb_;^gtest;^gmock;_autogen")
EOF
cmake -S . -B "$out" -G Ninja -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF \
  --graphviz="$out/targets.dot" >/dev/null

# Each target's group: the layer it belongs to, the bottom one last.
picture=$(awk '
  function group(t) {
    if (t ~ /^(kbplatform|kbplatform_sim|kbui)$/) return "os"
    if (t == "kbengine") return "engine"
    if (t == "kbkeyd") return "service"
    if (t ~ /^(kbcontrols|kblighting|kbkeys_ui|kbmacros_ui)$/) return "windows"
    if (t ~ /^(kbapp_ui|kbdemo|kbctl_commands|uires_host)$/) return "program"
    return "front"
  }
  /label = "/ {
    id = $1; gsub(/"/, "", id)
    if (id !~ /^node[0-9]+$/) next  # the legend
    name = $0; sub(/.*label = "/, "", name); sub(/".*/, "", name)
    label[id] = name; order[++n] = id
  }
  / -> / {
    a = $1; b = $3; gsub(/"/, "", a); gsub(/"/, "", b)
    edges[++m] = a " " b
  }
  END {
    split("front program windows service os engine", groups, " ")
    title["front"] = "front ends and tools (frontends/, tools/)"
    title["program"] = "the program (src/app) and kbctl commands"
    title["windows"] = "subsystems'\'' windows (Qt)"
    title["service"] = "companion service (src/keyd)"
    title["engine"] = "kbengine: contracts, OS interfaces, data files, subsystems (portable)"
    title["os"] = "OS services (real, simulated) and the UI toolkit (src/platform)"
    print "```mermaid"
    print "flowchart TB"
    for (g = 1; g <= 6; g++) {
      printf "  subgraph %s[\"%s\"]\n", groups[g], title[groups[g]]
      for (i = 1; i <= n; i++)
        if (group(label[order[i]]) == groups[g]) {
          t = label[order[i]]; gsub(/-/, "_", t)
          printf "    %s[%s]\n", t, label[order[i]]
        }
      print "  end"
    }
    for (e = 1; e <= m; e++) {
      split(edges[e], ab, " ")
      if (!(ab[1] in label) || !(ab[2] in label) || ab[1] == ab[2]) continue
      a = label[ab[1]]; b = label[ab[2]]; gsub(/-/, "_", a); gsub(/-/, "_", b)
      printf "  %s --> %s\n", a, b
    }
    print "```"
  }' "$out/targets.dot")

new=$(awk -v picture="$picture" '
  /<!-- map:begin/ { print; print picture; skip = 1; next }
  /<!-- map:end/ { skip = 0 }
  !skip { print }' ARCHITECTURE.md)

if [ "$mode" = --check ]; then
  if [ "$new" != "$(cat ARCHITECTURE.md)" ]; then
    echo "ARCHITECTURE.md: the picture of the targets is out of date; run scripts/architecture-map.sh" >&2
    exit 1
  fi
  exit 0
fi
printf '%s\n' "$new" >ARCHITECTURE.md
