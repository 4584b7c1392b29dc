#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The libFuzzer targets of fuzz/, built with clang in build-fuzz/.
#   bash tools/fuzz.sh replay           runs every committed corpus file once
#   bash tools/fuzz.sh run MINUTES [T]  fuzzes each target (or only T...) for
#                                       MINUTES, all at once, one process each
# Without clang, replay says so and succeeds: g++ has no libFuzzer.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
targets="mode_spec quote keyword owner_id backup_scan test_integer test_expression canonicalize"

build_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENLO_BUILD_TESTS=OFF \
      -DQUENLO_FUZZ=ON >/dev/null || return 1
  fi
  cmake --build "$build" --target fuzz_targets | grep -v -e '^\[' -e '^ninja: no work' -e '^-- ' || true
  return "${PIPESTATUS[0]}"
}

replay() {
  local failed=0 t log
  mkdir -p "$build/logs"
  for t in $targets; do
    log="$build/logs/replay-$t.log"
    if "$build/fuzz/${t}_fuzzer" -runs=0 -artifact_prefix="$build/logs/replay-$t-" \
        "$root/fuzz/corpus/$t" >"$log" 2>&1; then
      echo "$t: $(ls "$root/fuzz/corpus/$t" | wc -l) inputs, $(grep -o 'cov: [0-9]*' "$log" | tail -n 1)"
    else
      echo "$t: FAILED"
      tail -n 40 "$log"
      failed=1
    fi
  done
  return "$failed"
}

run() {
  local minutes=$1; shift
  local chosen=${*:-$targets} t failed=0
  mkdir -p "$build/logs"
  for t in $chosen; do
    # New inputs go to a corpus of the build tree; the committed seeds are
    # only read.
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
    "$build/fuzz/${t}_fuzzer" -max_total_time=$((minutes * 60)) -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
      >"$build/logs/run-$t.log" 2>&1 &
  done
  for t in $chosen; do
    wait -n || failed=1
  done
  for t in $chosen; do
    echo "== $t"
    grep -a -E '^stat::|DONE|ERROR|fuzz check' "$build/logs/run-$t.log" | tail -n 12
  done
  [ "$failed" -eq 0 ] || echo "a target failed: see $build/artifacts/ and $build/logs/"
  return "$failed"
}

case "${1:-}" in
  replay)
    if ! command -v clang++ >/dev/null; then
      echo "fuzz replay skipped: clang++ is not installed"
      exit 0
    fi
    build_targets && replay ;;
  run)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: $0 run MINUTES [TARGET...]" >&2; exit 2; }
    build_targets && run "$2" "${@:3}" ;;
  *)
    echo "usage: $0 replay | $0 run MINUTES [TARGET...]" >&2
    exit 2 ;;
esac
