#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scripts of tools/, through their functions and on trees of this
# script's own. The verdict of the check can be trusted: a tree that a
# package build left configured without the tests runs no test and so fails
# the verdict, and the check's own configure turns the tests on again in it;
# each tree's counts stand in the last line, under the skipped tests grouped
# by reason. The set-up's demonstration shows lines that can be pasted.
# tests/tools_check.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source/tools/check.sh"
. "$source/tools/setup.sh"
skipped_list=$work/skipped
status=0
fail() { echo "FAIL: $*"; status=1; }

cmake -S "$source" -B "$work/package" -G Ninja -DQUENLO_BUILD_TESTS=OFF >"$work/log" 2>&1 ||
  { cat "$work/log"; echo "FAIL: the package build's configure failed"; exit 1; }
run_suite "release build" "$work/package" release >"$work/log" 2>&1
print_verdict "${problems[@]}" >"$work/verdict" && fail "a tree that ran no test passed"
[ "$(tail -n 1 "$work/verdict")" = "FAILED: no test ran in the release build (package) (release no test ran)" ] ||
  fail "verdict on a tree without tests: $(tail -n 1 "$work/verdict")"
configure_tree "$work/package" "${release_options[@]}" || fail "configuring the package build's tree failed"
grep -qx 'QUENLO_BUILD_TESTS:BOOL=ON' "$work/package/CMakeCache.txt" ||
  fail "the check's configure leaves the tests off"

# add_tests TREE NAME:COMMAND...: a test tree holding these tests, each of
# which skips with status 77.
add_tests() {
  local tree=$1 entry
  shift
  mkdir -p "$tree"
  for entry in "$@"; do
    printf 'add_test(%s sh -c "%s")\nset_tests_properties(%s PROPERTIES SKIP_RETURN_CODE 77)\n' \
      "${entry%%:*}" "${entry#*:}" "${entry%%:*}"
  done >"$tree/CTestTestfile.cmake"
}
add_tests "$work/skips" "Suite.Passes:true" "Suite.NeedsRoot:echo SKIP: needs root; exit 77" \
  "Suite.Silent:exit 77" "Suite.AlsoNeedsRoot:echo SKIP: needs root; exit 77"
add_tests "$work/fails" "Suite.Passes:true" "Suite.Fails:false" "Suite.Silent:exit 77"

problems=() counts=()
: >"$skipped_list"
run_suite "sanitizer build" "$work/skips" sanitizer >"$work/log" 2>&1
run_suite "release build" "$work/skips" release >"$work/log" 2>&1
print_verdict "${problems[@]}" >"$work/verdict" || fail "skipped tests failed the verdict"
expected="skipped tests, by reason:
  needs root:
    sanitizer: Suite.NeedsRoot, Suite.AlsoNeedsRoot
    release: Suite.NeedsRoot, Suite.AlsoNeedsRoot
  no reason given:
    sanitizer: Suite.Silent
    release: Suite.Silent
all tests passed in both builds (sanitizer 1 passed, 3 skipped; release 1 passed, 3 skipped)"
[ "$(cat "$work/verdict")" = "$expected" ] || fail "the verdict with skips reads:
$(cat "$work/verdict")"

problems=() counts=()
: >"$skipped_list"
run_suite "release build" "$work/fails" release >"$work/log" 2>&1
print_verdict "${problems[@]}" >"$work/verdict" && fail "a failed test passed"
expected="skipped tests, by reason:
  no reason given:
    release: Suite.Silent
FAILED: tests failed in the release build (fails) (release 1 passed, 1 failed, 1 skipped)"
[ "$(cat "$work/verdict")" = "$expected" ] ||
  fail "the verdict with a failure reads: $(cat "$work/verdict")"

# A shown line, pasted into a shell, runs the same words.
words=(printf '<%s>' "a b" "it's" '$HOME' '' '!' '*' plain-word=1)
line=$(run "${words[@]}" | head -n 1)
[ "$(bash -c "${line#\$ }")" = "$("${words[@]}")" ] || fail "the shown line runs otherwise: $line"
exit $status
