#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A build configured with a program-name prefix installs its programs,
# manuals and completion under the prefixed names, while the texts keep the
# fixed names: the staged-install check runs on a fresh build made with
# QUENLO_PROGRAM_PREFIX=q and without the tests.
# tests/program_prefix_check.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUENLO_PROGRAM_PREFIX=q -DQUENLO_BUILD_TESTS=OFF &&
    cmake --build "$work/build"
} >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: the prefixed build failed"; exit 1; }
bash "$source/tests/staged_install_check.sh" "$work/build" "$source" q
