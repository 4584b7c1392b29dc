#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what is missing and runs every test: first the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the release build.
# Each tree's CTest output is printed in full; above the last line the
# skipped tests are listed by their reason, and the last line is the verdict
# on both trees with the counts of each. A tree that ran no test has not
# passed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/build.sh"
jobs=$(nproc)

# The options that each tree needs, given on every run whatever an earlier
# configure of the same tree chose (a package build without the tests, a
# shared-library build, another build type).
sanitizer_options=(-DCMAKE_BUILD_TYPE=Debug -DQUENLO_BUILD_TESTS=ON -DQUENLO_SANITIZE=ON
  -DQUENLO_WERROR=ON)
release_options=(-DCMAKE_BUILD_TYPE=Release -DQUENLO_BUILD_TESTS=ON -DQUENLO_SANITIZE=OFF
  -DQUENLO_LINK_STATIC=ON)

# The counts of each tree that ran, by label ("217 passed, 16 skipped"),
# the problems found so far, and the file that collects the skipped tests,
# one "LABEL<tab>REASON<tab>NAME" a line.
declare -A counts=()
problems=()
skipped_list=

# Prints "NAME<tab>REASON" for every test that the last run in tree $1
# skipped with a reason, from CTest's log of the test output.
skip_reasons() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); reason = ""; grab = 0; next }
    grab && /^\[/ { grab = 0 }
    grab { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { grab = 1; next }
    /^SKIP: / { reason = substr($0, 7); next }
    /^<end of output>$/ { if (reason != "") print name "\t" reason; reason = "" }
  ' "$1/Testing/Temporary/LastTest.log"
}

# run_suite TITLE TREE LABEL: runs the tests of TREE, records its counts
# and skipped tests under LABEL, and adds to the problems when a test failed
# or when the tree holds no test at all.
run_suite() {
  local title=$1 tree=$2 label=$3 log status total failed skipped
  local where="the $title (${tree##*/})"
  echo "== $title =="
  log=$(mktemp)
  ctest --test-dir "$tree" -j "$jobs" --output-on-failure | tee "$log"
  status=${PIPESTATUS[0]}
  total=$(sed -n 's/^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$log")
  failed=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of [0-9]*$/\1/p' "$log")
  # CTest's list "The following tests did not run:" names the skipped tests.
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" >"$log.skipped"
  skipped=$(wc -l <"$log.skipped")
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    counts[$label]="no test ran"
    problems+=("no test ran in $where")
    rm -f "$log" "$log.skipped"
    return
  fi
  counts[$label]="$((total - failed - skipped)) passed"
  [ "$failed" -eq 0 ] || counts[$label]+=", $failed failed"
  [ "$skipped" -eq 0 ] || counts[$label]+=", $skipped skipped"
  skip_reasons "$tree" >"$log.reasons"
  awk -F '\t' -v label="$label" '
    FILENAME == ARGV[1] { reason[$1] = $2; next }
    { print label "\t" ($0 in reason ? reason[$0] : "no reason given") "\t" $0 }
  ' "$log.reasons" "$log.skipped" >>"$skipped_list"
  rm -f "$log" "$log.skipped" "$log.reasons"
  [ "$status" -eq 0 ] && [ "$failed" -eq 0 ] || problems+=("tests failed in $where")
}

# Lists the skipped tests once, grouped by reason and then by tree, in the
# order the reasons first came.
print_skipped() {
  [ -s "$skipped_list" ] || return 0
  echo "skipped tests, by reason:"
  awk -F '\t' '
    !($2 in seen) { seen[$2] = 1; order[++reasons] = $2 }
    !(($2, $1) in names) { trees[$2] = trees[$2] SUBSEP $1 }
    { names[$2, $1] = names[$2, $1] (names[$2, $1] == "" ? "" : ", ") $3 }
    END {
      for (r = 1; r <= reasons; r++) {
        print "  " order[r] ":"
        n = split(substr(trees[order[r]], 2), labels, SUBSEP)
        for (i = 1; i <= n; i++) print "    " labels[i] ": " names[order[r], labels[i]]
      }
    }
  ' "$skipped_list"
}

# print_verdict PROBLEM...: the skipped tests, then the last line with the
# counts of each tree that ran; the status is 0 only without problems.
print_verdict() {
  local label summary=""
  print_skipped
  for label in sanitizer release; do
    [ -n "${counts[$label]:-}" ] && summary+="${summary:+; }$label ${counts[$label]}"
  done
  if [ $# -eq 0 ]; then
    echo "all tests passed in both builds ($summary)"
    return 0
  fi
  local verdict
  verdict=$(printf '%s; ' "$@")
  echo "FAILED: ${verdict%; }${summary:+ ($summary)}"
  return 1
}

main() {
  . "$here/deps.sh"
  [ "$(id -u)" -eq 0 ] || echo "note: not running as root; the tests that need root are skipped"
  skipped_list=$(mktemp)
  trap 'rm -f "$skipped_list"' EXIT
  if build_tree build-asan "${sanitizer_options[@]}"; then
    # Reports go to logs: a program's leak report comes after it has closed
    # its standard error. Children that run as another user write there too.
    local logs
    logs=$(mktemp -d)
    chmod 1777 "$logs"
    ASAN_OPTIONS="log_path=$logs/report" UBSAN_OPTIONS="log_path=$logs/report" \
      run_suite "sanitizer build" "$root/build-asan" sanitizer
    if compgen -G "$logs/report*" >/dev/null; then
      echo "== sanitizer reports =="
      cat "$logs"/report*
      problems+=("the sanitizer reported errors (build-asan)")
    fi
    rm -rf "$logs"
  else
    problems+=("the sanitizer build (build-asan) failed to build")
  fi
  if build_tree build "${release_options[@]}"; then
    run_suite "release build" "$root/build" release
  else
    problems+=("the release build (build) failed to build")
  fi
  echo "== fuzz corpus replay =="
  bash "$here/fuzz.sh" replay || problems+=("the fuzz corpus replay failed (build-fuzz)")
  print_verdict "${problems[@]}"
}

# Sourced, the script only defines its functions (the verdict check uses
# them on trees of its own).
[[ ${BASH_SOURCE[0]} != "$0" ]] || main
