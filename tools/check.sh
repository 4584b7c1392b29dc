#!/usr/bin/env bash
# Builds what is missing and runs every test: first the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the release build.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/deps.sh"
. "$here/build.sh"
jobs=$(nproc)
build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DQUENLO_SANITIZE=ON || exit 1
build_tree build -DCMAKE_BUILD_TYPE=Release || exit 1
echo "== sanitizer build =="
# Reports go to logs: a program's leak report comes after it has closed its
# standard error.
logs="$root/build-asan/sanitizer-logs"
rm -rf "$logs" && mkdir -p "$logs"
ASAN_OPTIONS="log_path=$logs/report" UBSAN_OPTIONS="log_path=$logs/report" \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure | tail -n 25
san=${PIPESTATUS[0]}
if compgen -G "$logs/report*" >/dev/null; then
  echo "== sanitizer reports =="
  cat "$logs"/report*
  san=1
fi
echo "== release build =="
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
rel=$?
echo "== fuzz corpus replay =="
bash "$here/fuzz.sh" replay
fuzz=$?
[ "$san" -eq 0 ] && [ "$rel" -eq 0 ] && [ "$fuzz" -eq 0 ]
