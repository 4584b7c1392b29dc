#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# First-time set-up: dependencies, a release build, and a short demonstration.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shell_words WORD...: the words as a shell reads them back, each one that
# is not made of plain characters only in single quotes, so that a shown
# line can be pasted.
shell_words() {
  local word quoted=()
  for word; do
    if [[ $word =~ ^[A-Za-z0-9_./:=+,@-]+$ ]]; then
      quoted+=("$word")
    else
      quoted+=("'${word//\'/\'\\\'\'}'")
    fi
  done
  printf '%s\n' "${quoted[*]}"
}

# run COMMAND...: shows the command line, runs it and shows its status.
run() {
  printf '$ %s\n' "$(shell_words "$@")"
  "$@" && echo "(status 0)" || echo "(status $?)"
}

main() {
  . "$here/deps.sh"
  . "$here/build.sh"
  build_tree build -DCMAKE_BUILD_TYPE=Release
  local bin="$root/build/bin"
  demo=$(mktemp -d)
  trap 'rm -rf "$demo"' EXIT
  run "$bin/test" 12345678901234567890 -gt 9
  run "$bin/test" -d "$root" -a ! -f "$root"
  run "$bin/test" abc = abd
  run "$bin/install" -d -v "$demo/share/doc/quenlo"
  printf '#!/bin/sh\necho hello\n' >"$demo/hello.sh"
  run "$bin/install" -v -D -m 755 "$demo/hello.sh" "$demo/prefix/bin/hello"
  run stat -c '%A %n' "$demo/prefix/bin/hello"
}

# Sourced, the script only defines its functions (the tools check uses
# them).
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  main
fi
