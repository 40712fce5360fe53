#!/usr/bin/env bash
# Makes a sample corpus of public-domain text: the King James Bible from
# Debian's bible-kjv package, one text per book ("01_Ge.txt", "02_Exo.txt",
# ...), in DEST. RANGE (the whole Bible unless given) is a passage range as
# the `bible` program reads it, for example "Obad1:1-Mic7:20".
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 DEST [RANGE]" >&2
  exit 2
fi
dest=$1
range=${2:-Gen1:1-Rev22:21}
if ! command -v bible >/dev/null; then
  echo "the bible program (Debian package bible-kjv) is not installed" >&2
  exit 3
fi
mkdir -p "$dest"
rm -f "$dest"/[0-9][0-9]_*.txt
# Each line is "<book><chapter>:<verse> <text>"; a new book starts a new file.
bible -f "$range" | awk -v dest="$dest" '
  {
    match($1, /^[0-9]?[A-Za-z]+/)
    book = substr($1, RSTART, RLENGTH)
    if (book != last) {
      if (out) close(out)
      n++
      out = sprintf("%s/%02d_%s.txt", dest, n, book)
      last = book
    }
    sub(/^[^ ]+ /, "")
    print > out
  }'
ls "$dest"/[0-9][0-9]_*.txt | wc -l | xargs echo "texts made in $dest:"
