#!/bin/bash
# Compares install's copy with a minimal program making the same system calls
# (bench/minimal_copy.c), on a 1 GiB dense file, a 1 GiB sparse file with
# about 1 % data, and 2000 files of 4 KiB installed by one invocation.
# Prints the best of several runs of each and the ratio install / minimal.
# Usage: bench/run.sh [INSTALL] (default build/bin/install); work files go
# under $BENCH_DIR (default: a new directory in ${TMPDIR:-/tmp}), which needs
# about 2.1 GiB free.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
install_program=$(realpath "${1:-$here/../build/bin/install}")
runs=${BENCH_RUNS:-3}
[ -x "$install_program" ] || { echo "run.sh: no install program at $install_program" >&2; exit 1; }

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/quenlo-bench-XXXXXX")}
trap 'rm -rf "$work"' EXIT
minimal="$work/minimal_copy"
cc -O2 -o "$minimal" "$here/minimal_copy.c"

now() { date +%s%N; }

# best_of CLEANUP COMMAND...: the shortest of $runs runs, in seconds.
best_of() {
  local cleanup=$1 best= start end elapsed
  shift
  for ((i = 0; i < runs; i++)); do
    eval "$cleanup"
    sync
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    elapsed=$((end - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

report() {
  local name=$1 install_ns=$2 minimal_ns=$3 target=$4
  awk -v n="$name" -v a="$install_ns" -v b="$minimal_ns" -v t="$target" 'BEGIN {
    r = a / b
    printf "%-22s install %8.3f s  minimal %8.3f s  ratio %.3f (target %s) %s\n",
      n, a / 1e9, b / 1e9, r, t, (r <= t ? "ok" : "OVER")
  }'
}

echo "install: $install_program"
echo "work directory: $work ($(stat -f -c %T "$work"))"

# Dense: 1 GiB of data.
head -c $((1 << 30)) /dev/urandom >"$work/dense"
a=$(best_of 'rm -f "$work/out"' "$install_program" "$work/dense" "$work/out")
b=$(best_of 'rm -f "$work/out"' "$minimal" "$work/dense" "$work/out")
cmp "$work/dense" "$work/out"
report "dense 1 GiB" "$a" "$b" 1.05
rm -f "$work/dense" "$work/out"

# Sparse: 1 GiB with 100 extents of 100 KiB (about 1 %).
truncate -s 1G "$work/sparse"
for ((k = 0; k < 100; k++)); do
  dd if=/dev/urandom of="$work/sparse" bs=100K count=1 seek=$((k * 104)) conv=notrunc status=none
done
sync
a=$(best_of 'rm -f "$work/out"' "$install_program" "$work/sparse" "$work/out")
install_blocks=$(stat -c %b "$work/out")
b=$(best_of 'rm -f "$work/out"' "$minimal" "$work/sparse" "$work/out")
cmp "$work/sparse" "$work/out"
report "sparse 1 GiB (1 %)" "$a" "$b" 1.05
source_blocks=$(stat -c %b "$work/sparse")
echo "sparse blocks: source $source_blocks, install's copy $install_blocks, minimal's copy $(stat -c %b "$work/out")" \
  "$([ "$install_blocks" -le "$source_blocks" ] && echo ok || echo OVER)"
rm -f "$work/sparse" "$work/out"

# Many small files: 2000 files of 4 KiB in one invocation.
mkdir "$work/small"
for ((k = 0; k < 2000; k++)); do head -c 4096 /dev/urandom >"$work/small/f$k"; done
files=("$work"/small/f*)
a=$(best_of 'rm -rf "$work/into"; mkdir "$work/into"' "$install_program" "${files[@]}" "$work/into")
b=$(best_of 'rm -rf "$work/into"; mkdir "$work/into"' "$minimal" "${files[@]}" "$work/into")
report "2000 files of 4 KiB" "$a" "$b" 1.3
