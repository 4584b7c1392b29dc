# SPDX-License-Identifier: MIT
# Sourced by the set-up and check scripts: installs whatever build, test and
# benchmark dependencies of a Debian 12 machine are missing.
packages="cmake ninja-build g++ pkg-config libgtest-dev libselinux1-dev libacl1-dev
  acl xfsprogs strace binutils gettext util-linux e2fsprogs valgrind
  texinfo info groff locales clang libclang-rt-14-dev llvm-14"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ] && [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (run this script as root once to install them)"
  exit 1
fi
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null || exit 1
fi
