#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Extracts every marked message id of the "quenlo" domain into a template
# and merges the template into every translation that po/LINGUAS names:
# tools/update-pot.sh [OUTPUT]. With OUTPUT the template goes there and the
# translations are left alone; by default it is po/quenlo.pot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/po/quenlo.pot}
cd "$root"
extra=$(mktemp -d)
trap 'rm -rf "$extra"' EXIT
# The help trailer's translation-bugs id joins the build's translation team
# address to its literal parts, which xgettext cannot join: the id the
# programs look up is made here from the address CMakeLists.txt sets, and
# the literal head of it is kept out of the template.
team=$(sed -n 's/^set(QUENLO_TRANSLATION_TEAM "\([^"]*\)".*/\1/p' CMakeLists.txt)
[ -n "$team" ] || { echo "no QUENLO_TRANSLATION_TEAM in CMakeLists.txt" >&2; exit 1; }
printf '%s\n' "// TRANSLATORS: the address is the translation team's; keep it as it is." \
  "_(\"Report any translation bugs to <$team>\\n\");" > "$extra/translation-team-address"
printf 'msgid "Report any translation bugs to <"\nmsgstr ""\n' > "$extra/head.po"
{ find lib src -name '*.cc' -o -name '*.h' | sort; echo translation-team-address; } |
  xgettext --files-from=- --directory=. --directory="$extra" --from-code=UTF-8 \
    --language=C++ --keyword=_ --keyword=N_ --add-comments=TRANSLATORS: \
    --exclude-file="$extra/head.po" --package-name=quenlo --output="$out"
[ $# -eq 0 ] || exit 0
while read -r language; do
  case $language in '' | '#'*) continue ;; esac
  msgmerge --quiet --update --backup=none "po/$language.po" "$out"
done < po/LINGUAS
