#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every message must be extractable by xgettext: a sample of ids from each
# part of both programs has to appear in the extracted template.
set -euo pipefail
pot=$(mktemp)
trap 'rm -f "$pot"' EXIT
bash "$1/tools/update-pot.sh" "$pot"
status=0
while IFS= read -r id; do
  grep -qxF "msgid \"$id\"" "$pot" || { echo "not extracted: $id"; status=1; }
done <<'IDS'
memory exhausted
write error
error closing file
unable to display error message
Valid arguments are:
`
'
missing argument after %s
cannot stat %s
creating directory %s
omitting directory %s
%s and %s are the same file
IDS
exit $status
