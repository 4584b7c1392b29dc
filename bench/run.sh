#!/bin/bash
# Compares install's copy with a minimal program making the same system calls
# without install's start-up (bench/minimal_copy.c; its --lean form, a bare
# copy, is timed too for information), on a 1 GiB dense file, a 1 GiB sparse file with
# about 1 % data, and 2000 files of 4 KiB installed by one invocation.
# Prints the shortest of several runs of each and the ratio install / minimal
# (BENCH_RUNS, default 5, sets the number of runs of the dense case; the
# short cases run more often).
# Usage: bench/run.sh [INSTALL] (default build/bin/install); work files go
# under $BENCH_DIR (default: a new directory in ${TMPDIR:-/tmp}), which needs
# about 2.1 GiB free.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
install_program=$(realpath "${1:-$here/../build/bin/install}")
runs=${BENCH_RUNS:-5}
[ -x "$install_program" ] || { echo "run.sh: no install program at $install_program" >&2; exit 1; }

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/quenlo-bench-XXXXXX")}
trap 'rm -rf "$work"' EXIT
minimal="$work/minimal_copy"
elapsed="$work/elapsed"
cc -O2 -o "$minimal" "$here/minimal_copy.c"
cc -O2 -o "$elapsed" "$here/elapsed.c"

# compare RUNS CLEANUP ARGS...: runs install, the minimal program and the
# minimal program's lean form with the same arguments, in turn, RUNS times
# each after CLEANUP, and sets install_ns, minimal_ns and lean_ns to the
# shortest times. Taking turns keeps a busy machine's slow moments from
# falling on one side only.
compare() {
  local count=$1 cleanup=$2 ns
  shift 2
  install_ns= minimal_ns= lean_ns=
  for ((i = 0; i < count; i++)); do
    eval "$cleanup"; sync
    ns=$("$elapsed" "$install_program" "$@")
    if [ -z "$install_ns" ] || [ "$ns" -lt "$install_ns" ]; then install_ns=$ns; fi
    eval "$cleanup"; sync
    ns=$("$elapsed" "$minimal" "$@")
    if [ -z "$minimal_ns" ] || [ "$ns" -lt "$minimal_ns" ]; then minimal_ns=$ns; fi
    eval "$cleanup"; sync
    ns=$("$elapsed" "$minimal" --lean "$@")
    if [ -z "$lean_ns" ] || [ "$ns" -lt "$lean_ns" ]; then lean_ns=$ns; fi
  done
}

# report NAME TARGET: the ratio of the last compare against the minimal
# program (the target), the ratio once each program's fixed start-up cost
# (measured on a 1-byte file) is taken off, and the ratio against the lean
# copy, which shows what install's own checks and attribute steps cost.
report() {
  awk -v n="$1" -v t="$2" -v a="$install_ns" -v b="$minimal_ns" -v l="$lean_ns" \
      -v sa="$install_startup_ns" -v sb="$minimal_startup_ns" 'BEGIN {
    r = a / b
    net = (b > sb && a > sa) ? sprintf("%.3f", (a - sa) / (b - sb)) : "n/a"
    printf "%-22s install %9.2f ms  minimal %9.2f ms  ratio %.3f (target %s) %s; net of start-up %s; against a lean copy %.3f\n",
      n, a / 1e6, b / 1e6, r, t, (r <= t ? "ok" : "OVER"), net, a / l
  }'
}

echo "install: $install_program"
echo "work directory: $work ($(stat -f -c %T "$work"))"

# Fixed cost of one invocation: loading, locale, security set-up.
printf x >"$work/byte"
compare 20 'rm -f "$work/out"' "$work/byte" "$work/out"
install_startup_ns=$install_ns minimal_startup_ns=$minimal_ns
printf "%-22s install %8.3f ms minimal %8.3f ms\n" "start-up (1-byte file)" \
  "$(awk -v a="$install_ns" 'BEGIN { print a / 1e6 }')" "$(awk -v b="$minimal_ns" 'BEGIN { print b / 1e6 }')"

# Dense: 1 GiB of data.
head -c $((1 << 30)) /dev/urandom >"$work/dense"
compare "$runs" 'rm -f "$work/out"' "$work/dense" "$work/out"
cmp "$work/dense" "$work/out"
report "dense 1 GiB" 1.05
rm -f "$work/dense" "$work/out"

# Sparse: 1 GiB with 100 extents of 100 KiB (about 1 %).
truncate -s 1G "$work/sparse"
for ((k = 0; k < 100; k++)); do
  dd if=/dev/urandom of="$work/sparse" bs=100K count=1 seek=$((k * 104)) conv=notrunc status=none
done
sync
compare $((runs * 4)) 'rm -f "$work/out"' "$work/sparse" "$work/out"
report "sparse 1 GiB (1 %)" 1.05
minimal_blocks=$(stat -c %b "$work/out")
rm -f "$work/out"
"$install_program" "$work/sparse" "$work/out"
cmp "$work/sparse" "$work/out"
install_blocks=$(stat -c %b "$work/out")
source_blocks=$(stat -c %b "$work/sparse")
echo "sparse blocks: source $source_blocks, install's copy $install_blocks, minimal's copy $minimal_blocks" \
  "$([ "$install_blocks" -le "$source_blocks" ] && echo ok || echo OVER)"
rm -f "$work/sparse" "$work/out"

# Many small files: 2000 files of 4 KiB in one invocation.
mkdir "$work/small"
for ((k = 0; k < 2000; k++)); do head -c 4096 /dev/urandom >"$work/small/f$k"; done
files=("$work"/small/f*)
compare $((runs * 2)) 'rm -rf "$work/into"; mkdir "$work/into"' "${files[@]}" "$work/into"
report "2000 files of 4 KiB" 1.3
