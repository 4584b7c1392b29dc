#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manuals: tests/manuals_check.sh man SOURCE_DIR INSTALL_PROGRAM checks
# that groff formats both manual pages without a single warning and that
# install.1 names every long option "install --help" lists;
# tests/manuals_check.sh info INFO_FILE checks that the node "--help" names
# opens the section on each program. Exit status 77 means skipped.
set -uo pipefail
status=0
fail() { echo "FAIL: $*"; status=1; }

check_pages() {
  local source=$1 install=$2
  command -v groff >/dev/null || { echo "SKIP: no groff"; exit 77; }
  for page in "$source/man/test.1" "$source/man/install.1"; do
    local messages
    messages=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$messages" ] || fail "groff warns about $page:"$'\n'"$messages"
  done
  # Rendered in plain ASCII on long unhyphenated lines, so that an option
  # reads as it is typed wherever the page shows it.
  local rendered options
  rendered=$(groff -man -Tascii -P-cbou -rLL=250n -rHY=0 "$source/man/install.1" 2>/dev/null)
  options=$(LC_ALL=C "$install" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  [ "$(wc -l <<<"$options")" -ge 18 ] || fail "install --help lists too few long options"
  for option in $options; do
    grep -q -- "$option\\b" <<<"$rendered" || fail "install.1 does not name $option"
  done
}

check_info() {
  local info_file=$1
  command -v info >/dev/null || { echo "SKIP: no info reader"; exit 77; }
  local dir program node
  dir=$(dirname "$info_file")
  for program in test install; do
    # The reference "--help" prints: info '(quenlo) PROGRAM invocation'.
    # In the C locale the reader shows the chapter title in ASCII quotes.
    node=$(LC_ALL=C INFOPATH="$dir" info --directory "$dir" "(quenlo) $program invocation" \
      --output - 2>&1)
    head -n 1 <<<"$node" | grep -q "Node: $program invocation," ||
      fail "the node '$program invocation' does not open: $(head -n 3 <<<"$node")"
    grep -q "^[0-9]* '$program': " <<<"$node" || fail "the node '$program invocation' is not about $program"
  done
}

case ${1:-} in
  man) check_pages "$2" "$3" ;;
  info) check_info "$2" ;;
  *) echo "usage: $0 man SOURCE_DIR INSTALL_PROGRAM | info INFO_FILE" >&2; exit 2 ;;
esac
exit $status
