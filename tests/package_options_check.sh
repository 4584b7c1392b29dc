#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A build configured as a distribution might: a program-name prefix, shared
# libacl and C++ run-time, another translation team address, no tests. Its
# staged install holds the prefixed files and the dynamic dependencies that
# the options ask for (test still needs the C library only), and the German
# catalogue translates the translation-bugs line for the new address.
# tests/package_options_check.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
team=https://translators.example.net/quenlo-team/with-a-long-address/
{
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUENLO_PROGRAM_PREFIX=q -DQUENLO_LINK_STATIC=OFF "-DQUENLO_TRANSLATION_TEAM=$team" \
    -DQUENLO_BUILD_TESTS=OFF &&
    cmake --build "$work/build"
} >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: the distribution's build failed"; exit 1; }
bash "$source/tests/staged_install_check.sh" "$work/build" "$source" \
  "libacl.so.1 libc.so.6 libstdc++.so.6" libc.so.6 q
status=$?
# The entry as the programs look it up: the id holds the configured address.
entry=$(msgunfmt --no-wrap "$work/build/locale/de/LC_MESSAGES/quenlo.mo" |
  grep -A1 -Fx "msgid \"Report any translation bugs to <$team>\\n\"")
[ "$entry" = "msgid \"Report any translation bugs to <$team>\\n\"
msgstr \"Melden Sie Übersetzungsfehler an <$team>\\n\"" ] ||
  { echo "FAIL: the German catalogue's translation-bugs entry: [$entry]"; status=1; }
exit $status
