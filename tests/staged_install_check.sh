#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A package build's staging step: "cmake --install BUILD --prefix /usr"
# into a scratch DESTDIR puts exactly the package's files there, with the
# modes a package needs, and the staged programs run.
# tests/staged_install_check.sh BUILD_DIR SOURCE_DIR INSTALL_NEEDS TEST_NEEDS [PREFIX]
# The NEEDS are the shared libraries that each program must need and no
# others, sorted and joined by spaces, or "any"; PREFIX is the program-name
# prefix the build was configured with.
set -uo pipefail
build=$1 source=$2 install_needs=$3 test_needs=$4 prefix=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/log" 2>&1 ||
  { cat "$work/log"; echo "FAIL: cmake --install failed"; exit 1; }
expected=$(sort <<EOF_TREE
755 usr/bin/${prefix}install
755 usr/bin/${prefix}test
644 usr/share/bash-completion/completions/${prefix}install
644 usr/share/doc/quenlo/LICENSE
644 usr/share/info/quenlo.info
644 usr/share/locale/de/LC_MESSAGES/quenlo.mo
644 usr/share/man/man1/${prefix}install.1
644 usr/share/man/man1/${prefix}test.1
EOF_TREE
)
actual=$(cd "$stage" && find . -type f -printf '%m %P\n' | sort)
status=0
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the staged tree differs (- expected, + staged):"
  diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | sed 's/^</-/; s/^>/+/'
  status=1
fi
other=$(cd "$stage" && find . ! -type f ! -type d)
[ -z "$other" ] || { echo "FAIL: staged entries that are not files: $other"; status=1; }
cmp -s "$source/LICENSE" "$stage/usr/share/doc/quenlo/LICENSE" || { echo "FAIL: LICENSE differs"; status=1; }
grep -q "complete -F _quenlo_install ${prefix}install\$" \
  "$stage/usr/share/bash-completion/completions/${prefix}install" ||
  { echo "FAIL: the completion does not register ${prefix}install"; status=1; }
# The info directory entries name the programs as installed, while each
# leads to the node of the fixed name.
entries=$(sed -n '/^START-INFO-DIR-ENTRY$/,/^END-INFO-DIR-ENTRY$/s/^\* \([^:]*:\) *\([^.]*\.\).*/\1 \2/p' \
  "$stage/usr/share/info/quenlo.info")
expected_entries="${prefix}test: (quenlo)test invocation.
${prefix}install: (quenlo)install invocation."
[ "$entries" = "$expected_entries" ] || { echo "FAIL: the info directory entries are: $entries"; status=1; }
# needed_by PROGRAM: its NEEDED entries, sorted and joined by spaces.
needed_by() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | paste -sd ' '
}
for program in install test; do
  needs=${program}_needs
  [ "${!needs}" = any ] || [ "$(needed_by "$stage/usr/bin/$prefix$program")" = "${!needs}" ] ||
    { echo "FAIL: $prefix$program needs $(needed_by "$stage/usr/bin/$prefix$program"), not ${!needs}"; status=1; }
done
# The texts keep the programs' fixed names whatever the files are called.
version=$("$stage/usr/bin/${prefix}install" --version | head -n 1)
[[ $version == "install (Vek quenlo) "* ]] || { echo "FAIL: staged install --version: $version"; status=1; }
"$stage/usr/bin/${prefix}test" 12 -gt 9 || { echo "FAIL: staged test does not run"; status=1; }
exit $status
