#!/bin/sh
# Builds the libFuzzer targets with clang and the address and undefined
# behaviour sanitizers (build/fuzz) and runs each for SECONDS (default 20)
# on a copy of its seed corpus (fuzz/corpus/<target>). Stops at the first
# crash, leak, sanitizer report or input slower than a second.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
seconds="${1:-20}"
[ $# -gt 0 ] && shift
cd "$(dirname "$0")/.."

# clang and its runtime libraries (libFuzzer, sanitizers) come from Debian.
scripts/apt-install.sh clang-14 libclang-rt-14-dev
scripts/install-deps.sh

targets="${*:-macro_file record_file app_sets config_file key_positions uires_index layout hid_path hid_descriptor keyd_protocol}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DKB_BUILD_FUZZ=ON -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF \
  "-DKB_SANITIZE=address;undefined" -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
for t in $targets; do
  cmake --build "$build" --target "${t}_fuzz"
done

# Runs add what they find to a scratch copy; the seeds stay as they are. A
# failing input is kept in build/fuzz/artifacts.
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
failed=""
for t in $targets; do
  mkdir -p "$work/$t"
  cp fuzz/corpus/"$t"/* "$work/$t/"
  dict=fuzz/xml.dict
  extra=""
  [ "$t" = hid_path ] && dict=fuzz/hid_path.dict
  # A descriptor can be up to 4 KiB; libFuzzer's default length is far less.
  [ "$t" = hid_descriptor ] && { dict=fuzz/hid_descriptor.dict; extra="-max_len=4200"; }
  [ "$t" = keyd_protocol ] && dict=fuzz/keyd_protocol.dict
  log="$work/$t.log"
  status=0
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -dict="$dict" -artifact_prefix="$root/$build/artifacts/${t}-" -print_final_stats=1 \
    $extra "$work/$t" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  # On a busy machine a process can be held off the processor for a second;
  # an input that timed out once but runs in time three times over was no
  # hang. A real one times out again.
  slow="$(sed -n 's/^artifact_prefix=.*Test unit written to \(.*timeout-.*\)$/\1/p' "$log")"
  if [ "$status" -ne 0 ] && [ -n "$slow" ]; then
    again=0
    for _ in 1 2 3; do
      "$build/fuzz/${t}_fuzz" -timeout=1 "$slow" >>"$log.again" 2>&1 || again=1
    done
    if [ "$again" -eq 0 ]; then
      echo "$t: one input exceeded 1 s once but runs in time again ($slow); not a hang"
      status=0
    fi
  fi
  if [ "$status" -eq 0 ]; then
    echo "$t: ${runs:-?} inputs in ${seconds} s, no failure"
  else
    echo "$t: FAILED (exit $status)"
    grep -v '^#[0-9]' "$log" | tail -40
    failed="$failed $t"
  fi
done
[ -z "$failed" ] || { echo "fuzzing failed:$failed (inputs in $build/artifacts)"; exit 1; }
