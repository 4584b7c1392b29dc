#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Drives the bash completion of install as bash does: the completion file
# registers its function, which is then called with COMP_WORDS and
# COMP_CWORD set for a command line being typed.
# tests/completion_check.sh COMPLETION_FILE COMMAND_NAME
set -uo pipefail
command_name=$2
. "$1" || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sub1" "$work/sub2"
: >"$work/file" >"$work/numbers"
cd "$work" || exit 1
status=0

# complete_line EXPECTED WORD... : the words of the line, the last one being
# completed; EXPECTED is the sorted replies joined by spaces.
complete_line() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quenlo_install
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  [ "$got" = "$expected" ] || { echo "FAIL: [$*] gives [$got], not [$expected]"; status=1; }
}

registered=$(complete -p "$command_name" 2>&1)
[ "$registered" = "complete -F _quenlo_install $command_name" ] ||
  { echo "FAIL: registered as: $registered"; status=1; }

complete_line "--backup --backup=" install --ba
complete_line "--target-directory=" install --targ
complete_line "never nil none numbered" install --backup = n
complete_line "numbered" install -v --backup = nu
complete_line "existing" install --backup=e
complete_line "existing" install --backup = e
# Without '=' the word after --backup is an operand, not a control word.
complete_line "numbers" install --backup nu
complete_line "root" install -o roo
complete_line "root" install --owner = roo
complete_line "root" install -g roo
complete_line "sub1 sub2" install -t s
complete_line "sub1 sub2" install --target-directory = s
complete_line "sub1 sub2" install -d -m 750 s
complete_line "sub1 sub2" install -vd s
complete_line "file" install -m 644 f
# Only -d and --directory turn the operands into directories; a 'd' in the
# value of another option, attached or not, is part of that value.
complete_line "sub1 sub2" install --directory s
complete_line "file" install -gadm fi
complete_line "file" install -oadmin fi
complete_line "file" install -S -old fi
complete_line "file" install --suffix -old fi
# Attached values are completed as the separate ones are.
complete_line "-tsub1 -tsub2" install -ts
complete_line "-vtsub1 -vtsub2" install -vts
complete_line "" install -vt f
complete_line "-oroot" install -oroo
complete_line "-vgroot" install -vgroo
complete_line "" install -m r
exit $status
