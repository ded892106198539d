#!/usr/bin/env bash
# Whole-command timings of the page road, medians of 5 runs:
# - quorvex-score --jobs 1 on 500 generated G4 pages (10 files of 50 pages, 60 rows, light
#   noise) against decode-pages, which decodes the same pages and does nothing else, run
#   alternately in the same session; pages per second and the ratio; peak memory;
# - one US-Letter PDF page through ConvertPdfToTiff (pdf-to-tiff) against pdftoppm -r 200.
# The pages are generated once into <build>/bench/pipeline-data.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
score="$build/tools/quorvex-score"
sheet="$build/tools/quorvex-sheet"
decode="$build/bench/decode-pages"
pdf2tiff="$build/bench/pdf-to-tiff"
for tool in "$score" "$sheet" "$decode" "$pdf2tiff"; do
  [ -x "$tool" ] || { echo "missing $tool (build it first)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)"; exit 1; }

data="$build/bench/pipeline-data"
mkdir -p "$data/pages"
if [ ! -f "$data/pages/.complete" ]; then
  echo "generating 500 G4 pages ..."
  python3 - > "$data/marks.txt" <<'PY'
import random
random.seed(1)
letters = 'ABCDEFGHIJKLMNO'
for page in range(50):
    print(','.join('%d:%s' % (row, random.choice(letters)) for row in range(1, 61)))
PY
  for i in 0 1 2 3 4 5 6 7 8 9; do
    "$sheet" fill --layout 15 --rows 60 --marks-file "$data/marks.txt" --noise 0.001 --seed "$i" -o "$data/pages/p$i.tif"
  done
  "$sheet" fill --layout 15 --rows 60 --marks 1:A,2:BD -o "$data/letter.tif"
  img2pdf "$data/letter.tif" -o "$data/letter.pdf"
  touch "$data/pages/.complete"
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for run in 1 2 3 4 5; do
  /usr/bin/time -f "%e %U %M" -o "$tmp/score.$run" "$score" --jobs 1 "$data/pages" > "$tmp/out"
  /usr/bin/time -f "%e %U %M" -o "$tmp/decode.$run" "$decode" "$data/pages" > /dev/null
  /usr/bin/time -f "%e %U" -o "$tmp/pdf.$run" "$pdf2tiff" "$data/letter.pdf" "$tmp/letter.TIF"
  /usr/bin/time -f "%e %U" -o "$tmp/pdftoppm.$run" pdftoppm -r 200 "$data/letter.pdf" "$tmp/ppm"
done
pages=$(wc -l < "$tmp/out")
field() { for f in "$tmp/$1".*; do tail -n 1 "$f" | awk -v n="$2" '{print $n}'; done | median; }
sw=$(field score 1); su=$(field score 2); sm=$(field score 3)
dw=$(field decode 1); du=$(field decode 2)
pw=$(field pdf 1); pu=$(field pdf 2)
tw=$(field pdftoppm 1); tu=$(field pdftoppm 2)
awk -v p="$pages" -v sw="$sw" -v su="$su" -v sm="$sm" -v dw="$dw" -v du="$du" \
    -v pw="$pw" -v pu="$pu" -v tw="$tw" -v tu="$tu" 'BEGIN {
  printf "quorvex-score --jobs 1, %d pages: %.2f s wall (%.0f pages/s), %.2f s CPU (%.0f pages/s)\n", p, sw, p / sw, su, p / su
  printf "decoding the same pages alone:   %.2f s wall, %.2f s CPU\n", dw, du
  printf "ratio score / decode: %.2f wall, %.2f CPU (limit 1.5)\n", sw / dw, su / du
  printf "peak memory of quorvex-score: %.1f MB (limit 100)\n", sm / 1024
  printf "one PDF page: ConvertPdfToTiff %.3f s wall %.3f s CPU, pdftoppm -r 200 %.3f s wall %.3f s CPU, ratio %.2f wall %.2f CPU (limit 1.2)\n", pw, pu, tw, tu, pw / tw, pu / tu
}'
