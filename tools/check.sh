#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what is missing and runs every test: first the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the release build.
# Each tree's CTest summary is printed in full with the reason of every
# skipped test, and the last line is the verdict on both trees.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/deps.sh"
. "$here/build.sh"
jobs=$(nproc)
[ "$(id -u)" -eq 0 ] || echo "note: not running as root; the tests that need root are skipped"

# Prints "  NAME: REASON" for every test that the last run in tree $1
# skipped, from CTest's log of the test output.
skip_reasons() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); reason = ""; grab = 0; next }
    grab && /^\[/ { grab = 0 }
    grab { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { grab = 1; next }
    /^SKIP: / { reason = substr($0, 7); next }
    /^<end of output>$/ { if (reason != "") print "  " name ": " reason; reason = "" }
  ' "$root/$1/Testing/Temporary/LastTest.log"
}

# Runs the tests of tree $2 under the title $1; the status is CTest's.
run_suite() {
  echo "== $1 =="
  ctest --test-dir "$root/$2" -j "$jobs" --output-on-failure
  local status=$?
  local reasons
  reasons=$(skip_reasons "$2")
  [ -z "$reasons" ] || printf 'skipped tests and why:\n%s\n' "$reasons"
  return $status
}

problems=()
if build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DQUENLO_SANITIZE=ON -DQUENLO_WERROR=ON; then
  # Reports go to logs: a program's leak report comes after it has closed
  # its standard error. Children that run as another user write there too.
  logs=$(mktemp -d)
  chmod 1777 "$logs"
  ASAN_OPTIONS="log_path=$logs/report" UBSAN_OPTIONS="log_path=$logs/report" \
    run_suite "sanitizer build" build-asan || problems+=("tests failed in the sanitizer build (build-asan)")
  if compgen -G "$logs/report*" >/dev/null; then
    echo "== sanitizer reports =="
    cat "$logs"/report*
    problems+=("the sanitizer reported errors (build-asan)")
  fi
  rm -rf "$logs"
else
  problems+=("the sanitizer build (build-asan) failed to build")
fi
if build_tree build -DCMAKE_BUILD_TYPE=Release; then
  run_suite "release build" build || problems+=("tests failed in the release build (build)")
else
  problems+=("the release build (build) failed to build")
fi
echo "== fuzz corpus replay =="
bash "$here/fuzz.sh" replay || problems+=("the fuzz corpus replay failed (build-fuzz)")

if [ ${#problems[@]} -eq 0 ]; then
  echo "all tests passed in both builds"
  exit 0
fi
verdict=$(printf '%s; ' "${problems[@]}")
echo "FAILED: ${verdict%; }"
exit 1
