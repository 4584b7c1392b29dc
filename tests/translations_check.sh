#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every translation that po/LINGUAS names passes msgfmt --check and is
# complete for the ids the sources have now: merged with a freshly
# extracted template, no message is untranslated or fuzzy.
# tests/translations_check.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$source/tools/update-pot.sh" "$work/quenlo.pot" || exit 1
status=0
while read -r language; do
  case $language in '' | '#'*) continue ;; esac
  po=$source/po/$language.po
  msgfmt --check -o /dev/null "$po" || { echo "FAIL: msgfmt --check rejects $po"; status=1; }
  msgmerge --quiet -o "$work/$language.po" "$po" "$work/quenlo.pot" || { status=1; continue; }
  for kind in untranslated only-fuzzy; do
    left=$(msgattrib --$kind --no-obsolete "$work/$language.po" | grep -c '^msgid ')
    # A non-empty result always holds the header entry as well.
    if [ "$left" -gt 1 ]; then
      echo "FAIL: $po has $((left - 1)) ${kind#only-} messages for the current sources:"
      msgattrib --$kind --no-obsolete --no-wrap "$work/$language.po" | grep -A1 '^msgid ' | tail -n +3
      status=1
    fi
  done
done < "$source/po/LINGUAS"
exit $status
