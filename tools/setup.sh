#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# First-time set-up: dependencies, a release build, and a short demonstration.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/deps.sh"
. "$here/build.sh"
build_tree build -DCMAKE_BUILD_TYPE=Release
bin="$root/build/bin"
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
run() { printf '$ %s\n' "$*"; "$@" && echo "(status 0)" || echo "(status $?)"; }
run "$bin/test" 12345678901234567890 -gt 9
run "$bin/test" -d "$root" -a ! -f "$root"
run "$bin/test" abc = abd
run "$bin/install" -d -v "$demo/share/doc/quenlo"
printf '#!/bin/sh\necho hello\n' > "$demo/hello.sh"
run "$bin/install" -v -D -m 755 "$demo/hello.sh" "$demo/prefix/bin/hello"
run stat -c '%A %n' "$demo/prefix/bin/hello"
