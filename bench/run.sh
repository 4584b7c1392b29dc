#!/bin/bash
# SPDX-License-Identifier: MIT
# Measures install and test against bare programs doing the same work and
# nothing else (bench/minimal_copy.c), and prints in one run:
#   - wall-time ratios install / bare (the shortest of several runs, the two
#     taking turns, so that a busy machine's slow moments fall on both):
#     1 GiB dense, 1 GiB sparse with 1 % data, 1 GiB cloned on a
#     loop-mounted XFS with reflink, 2000 files of 4 KiB in one call, 300
#     one-file calls, and 1000 calls of test -f;
#   - deterministic figures: callgrind instructions of one one-file call of
#     install and of test -f, system calls of that one-file call, and system
#     calls and instructions per file of the 2000-file call (the 2000-file
#     call less a one-file call, over 1999);
# each against the target it has, "ok" or "OVER". Everything runs with
# LANG=C.UTF-8 (BENCH_LANG) and no other locale variable, the default of
# many containers, where a run that read the locale at start-up would pay
# for it on every call.
# Usage: bench/run.sh [INSTALL [TEST]] (default build/bin/install and the
# test beside it). BENCH_RUNS (default 5) sets the runs of the 1 GiB cases
# and the rounds of the many-call cases. Work files go under $BENCH_DIR
# (default: a new directory in ${TMPDIR:-/tmp}), which needs about 2.2 GiB
# free. The XFS case needs root, a loop device and mkfs.xfs, and is skipped
# with the reason otherwise; the figures need valgrind and strace.
# BENCH_FIGURES_ONLY=1 stops after the deterministic figures.
set -euo pipefail
unset LC_ALL LC_CTYPE LC_MESSAGES LC_COLLATE LC_NUMERIC LC_TIME LANGUAGE
export LANG=${BENCH_LANG:-C.UTF-8}

here=$(cd "$(dirname "$0")" && pwd)
install_program=$(realpath "${1:-$here/../build/bin/install}")
test_program=$(realpath "${2:-$(dirname "$install_program")/test}")
runs=${BENCH_RUNS:-5}
for program in "$install_program" "$test_program"; do
  [ -x "$program" ] || { echo "run.sh: no program at $program" >&2; exit 1; }
done

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/quenlo-bench-XXXXXX")}
xfs="$work/xfs"
cleanup() {
  if mountpoint -q "$xfs" 2>/dev/null; then umount "$xfs" || umount -l "$xfs"; fi
  rm -rf "$work"
}
trap cleanup EXIT
bare="$work/minimal_copy"
elapsed="$work/elapsed"
cc -O2 -o "$bare" "$here/minimal_copy.c"
cc -O2 -o "$elapsed" "$here/elapsed.c"

# compare RUNS CLEANUP: runs the commands in the arrays first and second in
# turn, RUNS times each, each after CLEANUP and a sync, and sets first_ns and
# second_ns to the shortest times.
compare() {
  local count=$1 cleanup=$2 ns i
  first_ns= second_ns=
  for ((i = 0; i < count; i++)); do
    eval "$cleanup"; sync
    ns=$("$elapsed" "${first[@]}")
    if [ -z "$first_ns" ] || [ "$ns" -lt "$first_ns" ]; then first_ns=$ns; fi
    eval "$cleanup"; sync
    ns=$("$elapsed" "${second[@]}")
    if [ -z "$second_ns" ] || [ "$ns" -lt "$second_ns" ]; then second_ns=$ns; fi
  done
}

# compare_calls ROUNDS CALLS CLEANUP: per round, after CLEANUP, CALLS calls
# of each of the commands in first and second, taking turns call by call;
# @N@ in an argument stands for the number of the call. Sets first_ns and
# second_ns to the totals of the best round of each.
compare_calls() {
  local rounds=$1 calls=$2 cleanup=$3 r i a b
  first_ns= second_ns=
  for ((r = 0; r < rounds; r++)); do
    eval "$cleanup"; sync
    a=0 b=0
    for ((i = 0; i < calls; i++)); do
      a=$((a + $("$elapsed" "${first[@]//@N@/$i}")))
      b=$((b + $("$elapsed" "${second[@]//@N@/$i}")))
    done
    if [ -z "$first_ns" ] || [ "$a" -lt "$first_ns" ]; then first_ns=$a; fi
    if [ -z "$second_ns" ] || [ "$b" -lt "$second_ns" ]; then second_ns=$b; fi
  done
}

# report NAME TARGET: one line for the last comparison; TARGET "-" for none.
report() {
  awk -v n="$1" -v t="$2" -v a="$first_ns" -v b="$second_ns" 'BEGIN {
    r = a / b
    verdict = t == "-" ? "" : (r <= t + 0 ? "ok" : "OVER")
    printf "%-30s %11.2f ms %11.2f ms %7.3f  %-5s %s\n", n, a / 1e6, b / 1e6, r, t, verdict
  }'
}

# figure NAME VALUE BARE TARGET: one line of a deterministic figure of
# install or test beside the bare program's; TARGET "-" for none.
figure() {
  awk -v n="$1" -v v="$2" -v b="$3" -v t="$4" 'BEGIN {
    verdict = t == "-" ? "" : (v + 0 <= t + 0 ? "ok" : "OVER")
    printf "%-40s %12s %10s  %-7s %s\n", n, v, b, t, verdict
  }'
}

# The instructions callgrind counts for one run of a command.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *//p'
}

# The system calls strace counts for one run of a command.
system_calls() {
  strace -f -c -o "$work/strace.out" "$@" >/dev/null
  awk '$NF == "total" { print $4 }' "$work/strace.out"
}

# count MEASURE PROGRAM ARGS...: MEASURE (instructions or system_calls) of
# one call of PROGRAM that installs into the new directory to, in the work
# directory, so that the names are as short as a build's.
count() {
  local measure=$1
  shift
  rm -rf "$work/to" && mkdir "$work/to"
  (cd "$work" && "$measure" "$@")
}

# per_file MEASURE PROGRAM: MEASURE per file of PROGRAM's call with the
# 2000 small files less that of a call with one of them, over 1999.
per_file() {
  local many one
  many=$(count "$1" "$2" "${small_names[@]}" to)
  one=$(count "$1" "$2" "${small_names[0]}" to)
  awk -v m="$many" -v o="$one" 'BEGIN { printf "%.1f", (m - o) / 1999 }'
}

echo "install: $install_program"
echo "test:    $test_program"
echo "work directory: $work ($(stat -f -c %T "$work")), kernel $(uname -r)," \
  "locale LANG=${LANG:-} LC_ALL=${LC_ALL:-}"

head -c 4096 /dev/urandom >"$work/f4k"
mkdir "$work/small"
head -c $((2000 * 4096)) /dev/urandom | split -b 4096 -a 4 -d - "$work/small/f"
files=("$work"/small/f*)
small_names=("${files[@]#"$work/"}")

echo
echo "== deterministic figures =="
printf "%-40s %12s %10s  %s\n" figure "install/test" bare target
if ! command -v valgrind >/dev/null; then
  echo "instructions: skipped, no valgrind"
else
  figure "instructions, install -m 644 f4k to/f" \
    "$(count instructions "$install_program" -m 644 f4k to/f)" \
    "$(count instructions "$bare" f4k to/f)" 190000
  figure "instructions, test -f f4k" "$(count instructions "$test_program" -f f4k)" \
    "$(count instructions "$bare" --is-file f4k)" 160000
  figure "instructions per file, 2000 x 4 KiB" "$(per_file instructions "$install_program")" \
    "$(per_file instructions "$bare")" 2000
fi
if ! command -v strace >/dev/null; then
  echo "system calls: skipped, no strace"
else
  figure "system calls, install -m 644 f4k to/f" \
    "$(count system_calls "$install_program" -m 644 f4k to/f)" \
    "$(count system_calls "$bare" f4k to/f)" 50
  figure "system calls per file, 2000 x 4 KiB" "$(per_file system_calls "$install_program")" \
    "$(per_file system_calls "$bare")" 12
fi

[ "${BENCH_FIGURES_ONLY:-0}" = 1 ] && exit 0

echo
echo "== wall time against the bare program (shortest of $runs) =="
printf "%-30s %14s %14s %7s  %-5s\n" case install bare ratio target

# Dense: 1 GiB of data.
head -c $((1 << 30)) /dev/urandom >"$work/dense"
first=("$install_program" "$work/dense" "$work/out") second=("$bare" "$work/dense" "$work/out")
compare "$runs" 'rm -f "$work/out"'
cmp "$work/dense" "$work/out"
report "dense 1 GiB" 1.05
rm -f "$work/out"

# Clone: the dense file again, on XFS with reflink.
if [ "$(id -u)" -ne 0 ]; then
  echo "clone 1 GiB (XFS reflink)      skipped: a loop mount needs root"
elif ! command -v mkfs.xfs >/dev/null; then
  echo "clone 1 GiB (XFS reflink)      skipped: no mkfs.xfs"
elif ! { truncate -s 3G "$work/xfs.img" && mkfs.xfs -q -m reflink=1 "$work/xfs.img" &&
         mkdir "$xfs" && mount -o loop "$work/xfs.img" "$xfs"; } 2>"$work/mount.err"; then
  echo "clone 1 GiB (XFS reflink)      skipped: $(tr '\n' ' ' <"$work/mount.err")"
else
  cat "$work/dense" >"$xfs/src"
  first=("$install_program" "$xfs/src" "$xfs/out") second=("$bare" --clone "$xfs/src" "$xfs/out")
  compare $((runs * 4)) 'rm -f "$xfs/out"'
  cmp "$xfs/src" "$xfs/out"
  report "clone 1 GiB (XFS reflink)" 1.5
  umount "$xfs"
  rm -f "$work/xfs.img"
fi
rm -f "$work/dense"

# Sparse: 1 GiB with 100 extents of 100 KiB of data (about 1 %).
truncate -s 1G "$work/sparse"
for ((k = 0; k < 100; k++)); do
  dd if=/dev/urandom of="$work/sparse" bs=100K count=1 seek=$((k * 104)) conv=notrunc status=none
done
first=("$install_program" "$work/sparse" "$work/out") second=("$bare" "$work/sparse" "$work/out")
compare $((runs * 4)) 'rm -f "$work/out"'
cmp "$work/sparse" "$work/out"
report "sparse 1 GiB (1 %)" 1.05
install_blocks=$(stat -c %b "$work/out")
source_blocks=$(stat -c %b "$work/sparse")
[ "$install_blocks" -le "$source_blocks" ] ||
  echo "sparse copy OVER: $install_blocks blocks allocated for a source of $source_blocks"
rm -f "$work/sparse" "$work/out"

# Many files in one call.
first=("$install_program" "${files[@]}" "$work/into") second=("$bare" "${files[@]}" "$work/into")
compare $((runs * 2)) 'rm -rf "$work/into"; mkdir "$work/into"'
report "2000 files of 4 KiB, one call" 1.25

# Many calls of one file each, and of test -f.
first=("$install_program" "$work/f4k" "$work/into/f@N@") second=("$bare" "$work/f4k" "$work/bare/f@N@")
compare_calls "$runs" 300 'rm -rf "$work/into" "$work/bare"; mkdir "$work/into" "$work/bare"'
report "300 one-file calls" 1.4
first=("$test_program" -f "$work/f4k") second=("$bare" --is-file "$work/f4k")
compare_calls "$runs" 1000 :
report "1000 calls of test -f" -
