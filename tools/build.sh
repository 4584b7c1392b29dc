# SPDX-License-Identifier: MIT
# Sourced: configures and builds the release tree (build/) and the sanitizer
# tree (build-asan/) with Ninja.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_tree() {
  local dir=$1; shift
  [ -f "$root/$dir/build.ninja" ] || cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null || return 1
  # Progress lines are dropped; the result is the build's, not the filter's.
  cmake --build "$root/$dir" -- -k 0 | { grep -v '^\[' || true; }
  return "${PIPESTATUS[0]}"
}
