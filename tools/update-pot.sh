#!/usr/bin/env bash
# Extracts every marked message id of the "quenlo" domain into a template:
# tools/update-pot.sh [OUTPUT] (default po/quenlo.pot).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/po/quenlo.pot}
cd "$root"
find lib src -name '*.cc' -o -name '*.h' | sort |
  xgettext --files-from=- --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ \
    --add-comments=TRANSLATORS: --package-name=quenlo --output="$out"
