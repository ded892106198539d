#!/usr/bin/env bash
# Starts the real program from an empty folder under Xvfb, waits for its window, keeps a
# screenshot, checks a few pixels of it, closes the program with SIGTERM and checks what the
# program wrote at exit.
# Usage: smoke_xvfb.sh <quorvex-omr binary> <output folder>
set -euo pipefail
binary=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$binary" "$work/quorvex-omr"

inner=$(cat <<'INNER'
set -euo pipefail
work=$1; out=$2
cd "$work"
./quorvex-omr >"$work/stdout.txt" 2>&1 &
pid=$!
geometry=""
for _ in $(seq 1 100); do
  # The window titled "Quorvex OMR" once it is mapped (before that it may hold a default size).
  for id in $(xwininfo -root -tree | awk '/"Quorvex OMR": \("quorvex-omr"/ {print $1}'); do
    info=$(xwininfo -id "$id")
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    geometry=$(awk '/-geometry/ {print $2}' <<<"$info")
  done
  [ "${geometry%%+*}" = "500x487" ] && break
  sleep 0.1
done
if [ -z "$geometry" ]; then echo "no window titled Quorvex OMR"; xwininfo -root -tree; kill $pid; exit 1; fi
echo "window: $geometry"
sleep 1  # let it paint
import -window root "$out/smoke-main-window.png"
kill -TERM $pid
wait $pid
echo "$geometry" >"$work/geometry.txt"
INNER
)
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" inner "$work" "$out"

fail=0
geometry=$(cat "$work/geometry.txt")
[ "$geometry" = "500x487+0+0" ] || { echo "window geometry $geometry, expected 500x487+0+0"; fail=1; }

pixel() { convert "$out/smoke-main-window.png" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" info:; }
# The START button's face (Tablet Light gives it RGB(61,132,221)), beside its caption.
[ "$(pixel 172 250)" = "61,132,221" ] || { echo "START face at 172,250 is $(pixel 172 250)"; fail=1; }
# The window's background, the button face colour of the style sheet.
[ "$(pixel 5 30)" = "240,240,240" ] || { echo "background at 5,30 is $(pixel 5 30)"; fail=1; }
# The about picture's blue disc at the top right.
[ "$(pixel 481 12)" = "61,132,221" ] || { echo "about picture at 481,12 is $(pixel 481 12)"; fail=1; }

# What the exit wrote beside the program.
expected=$'[Main]\nPageWidth=8.5\nPageHeight=11\nRowCount=60\nColCount=15\nImgPath='
actual=$(cat "$work/VAVIzivSettings.ini" 2>/dev/null || true)
[ "$actual" = "$expected" ] || { echo "settings file:"; echo "$actual"; fail=1; }
exit $fail
