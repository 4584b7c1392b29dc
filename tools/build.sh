# SPDX-License-Identifier: MIT
# Sourced: configures and builds the trees of the set-up and the check
# (build/, build-asan/) with Ninja.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# configure_tree DIR OPTION...: configures DIR (absolute, or under the
# repository) with the options given, applied again on every call, so that
# what an earlier configure left in the tree cannot stand in for them. A
# tree made with another generator cannot be switched and is refused.
configure_tree() {
  local dir=$1 log; shift
  [[ $dir == /* ]] || dir=$root/$dir
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "$dir was configured for another generator than Ninja: remove it, or build it yourself" >&2
    return 1
  fi
  log=$(cmake -S "$root" -B "$dir" -G Ninja "$@" 2>&1) || { printf '%s\n' "$log" >&2; return 1; }
}

# build_tree DIR OPTION...: configures DIR as configure_tree does and builds
# everything in it.
build_tree() {
  local dir=$1
  [[ $dir == /* ]] || dir=$root/$dir
  configure_tree "$@" || return 1
  # Progress lines and the up-to-date note are dropped; the result is the
  # build's, not the filter's.
  cmake --build "$dir" -- -k 0 | { grep -v -e '^\[' -e '^ninja: no work to do' || true; }
  return "${PIPESTATUS[0]}"
}
