#!/usr/bin/env bash
# The whole user path with the real program under Xvfb, driven by mouse and keyboard events
# only (xdotool): the first START, the wizard (a workbook made by openpyxl, an image folder,
# "Just read the folder", "44", 30 rows), then answer sheets dropped into the folder as TIFF
# and PDF. Checks the workbook rows (openpyxl), the DONE folder, the counters (read from the
# screen by OCR) and the settings file after the window has closed. Screenshots of every
# wizard page and of the main window stay in the output folder.
# Usage: user_path_xvfb.sh <quorvex-omr> <quorvex-sheet> <output folder>
set -euo pipefail
binary=$1
sheet=$2
out=$3
PY=/usr/bin/python3  # the Debian interpreter, which has openpyxl
mkdir -p "$out"
rm -f "$out"/user-path-*.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/images" "$work/sheets"
cp "$binary" "$work/app/quorvex-omr"

# The workbook, made by an independent writer.
$PY - "$work/results.xlsx" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "Results"
wb.create_sheet("Notes")["A1"] = "keep me"
wb.save(sys.argv[1])
PY

# The sheets: 44 columns, 30 rows. One single-page TIFF, one two-page TIFF, one PDF.
"$sheet" fill --layout 44 --rows 30 --marks "1:A,2:B,30:r" -o "$work/sheets/sheet1.tif"
"$sheet" fill --layout 44 --rows 30 --marks "1:Z,3:ab" --marks "5:C,29:Aa" -o "$work/sheets/sheet2.tif"
"$sheet" fill --layout 44 --rows 30 --marks "2:D,4:Ef" -o "$work/sheets/sheet3.tif"
img2pdf "$work/sheets/sheet3.tif" -o "$work/sheets/sheet3.pdf"

inner=$(cat <<'INNER'
set -euo pipefail
work=$1; out=$2
app=$work/app; images=$work/images
shot() { import -window root "$out/user-path-$1.png"; }
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_for() {  # a visible window with this exact title
  for _ in $(seq 1 100); do [ -n "$(visible "$1")" ] && return 0; sleep 0.1; done
  echo "no visible window \"$1\""; xwininfo -root -tree | grep '"' || true; return 1
}
wait_gone() {
  for _ in $(seq 1 100); do [ -z "$(visible "$1")" ] && return 0; sleep 0.1; done
  echo "window \"$1\" still visible"; return 1
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.6; }

cd "$app"
${WRAP:-} ./quorvex-omr >"$work/program.txt" 2>&1 &
pid=$!
wait_for "Quorvex OMR"
sleep 0.5
shot 01-main-start

# The first START opens the wizard on its Output page.
click 249 280
wait_for "Wizard"
sleep 0.5
shot 02-wizard-output
# Continue: the workbook is chosen in the file dialog by typing its path.
click 443 476
wait_for "Open"
sleep 0.3
xdotool type --delay 2 "$work/results.xlsx"
xdotool key Return
wait_gone "Open"
sleep 0.5
# Image directory: the folder picker, again by typing.
click 463 97
wait_for "Find Directory"
sleep 0.3
xdotool type --delay 2 "$images"
xdotool key Return
wait_gone "Find Directory"
sleep 0.5
shot 03-wizard-image-directory
click 443 476
sleep 0.5
shot 04-wizard-input
click 443 476
sleep 0.5
# Other settings: column format "44" (the list's first item), 30 rows (60 less 30 steps).
click 63 215
xdotool key Escape
xdotool key Home
click 472 160
for _ in $(seq 30); do xdotool key Left; done
sleep 0.3
shot 05-wizard-other-settings
click 443 476
wait_gone "Wizard"
wait_for "Quorvex OMR"
sleep 0.8
shot 06-main-watching

# Sheets arrive in the folder as another program would leave them.
cp "$work/sheets/sheet1.tif" "$work/sheets/sheet2.tif" "$work/sheets/sheet3.pdf" "$images/"
for _ in $(seq 1 90); do
  n=$(find "$images/DONE" -maxdepth 1 -type f 2>/dev/null | wc -l)
  [ "$n" -ge 6 ] && [ -z "$(find "$images" -maxdepth 1 -type f)" ] && break
  kill -0 $pid || { echo "the program ended"; cat "$work/program.txt"; exit 1; }
  sleep 1
done
sleep 3  # the last row's hand-over
shot 07-main-after-scoring
kill -TERM $pid
wait $pid || { echo "exit status $?"; cat "$work/program.txt"; exit 1; }
INNER
)
status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" inner "$work" "$out" || status=$?
cp "$work/program.txt" "$out/user-path-program.txt" 2>/dev/null || true
[ $status -eq 0 ] || exit $status

fail=0
echo "DONE: $(ls "$work/images/DONE" | tr '\n' ' ')"
expected_done="sheet1.TIF sheet2.TIF sheet2001.TIF sheet2002.TIF sheet3.PDF sheet3.TIF"
for f in $expected_done; do
  [ -e "$work/images/DONE/$f" ] || { echo "DONE lacks $f"; fail=1; }
done
[ -z "$(find "$work/images" -maxdepth 1 -type f)" ] || { echo "files left in the image folder"; fail=1; }

# The rows, read back by openpyxl.
$PY - "$work/results.xlsx" "$work/images/DONE" <<'PY' || fail=1
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
done = sys.argv[2]
assert wb.sheetnames == ["Results", "Notes"], wb.sheetnames
assert wb["Notes"]["A1"].value == "keep me"
ws = wb["Results"]
rows = [[c if c is not None else "" for c in r] for r in ws.iter_rows(min_row=1, max_col=66, values_only=True)]
rows = [r for r in rows if any(r)]
def expect(marks):
    line = [""] * 30
    for row, letters in marks.items():
        line[row - 1] = letters
    return line
want = {
    done + "/sheet1.TIF": expect({1: "A", 2: "B", 30: "r"}),
    done + "/sheet2001.TIF": expect({1: "Z", 3: "ab"}),
    done + "/sheet2002.TIF": expect({5: "C", 29: "Aa"}),
    done + "/sheet3.TIF": expect({2: "D", 4: "Ef"}),  # a one-page PDF becomes one TIFF page
}
got = {r[0]: r[1:31] for r in rows}
ok = True
if len(rows) != len(want):
    print("rows:", len(rows), "expected", len(want)); ok = False
for path, line in want.items():
    if got.get(path) != line:
        print("row of", path, "is", got.get(path), "expected", line); ok = False
for r in rows:  # the rest of the row up to column 66 is padded with blanks
    if len(r) != 66 or any(c not in ("", " ") for c in r[31:]):
        print("cells beyond the answers:", r[31:]); ok = False
print("workbook rows:", len(rows))
sys.exit(0 if ok else 1)
PY

# The counters, read from the last screenshot: 0 scanned, 4 read, 4 written.
convert "$out/user-path-07-main-after-scoring.png" -crop 380x40+20+178 -resize 400% -colorspace Gray \
  -threshold 50% "$work/counters.png"
counters=$(tesseract "$work/counters.png" - --psm 7 -c tessedit_char_whitelist=0123456789 2>/dev/null | tr -s ' \n' ' ' | sed 's/ $//')
echo "counters: $counters"
[ "$counters" = "0000 0004 0004" ] || { echo "counters read \"$counters\", expected \"0000 0004 0004\""; fail=1; }

# The settings file after the window closed: the wizard's keys, then the exit writes, then the
# recent list.
$PY - "$work/app/VAVIzivSettings.ini" "$work/images" "$work/results.xlsx" <<'PY' || fail=1
import sys
text = open(sys.argv[1], encoding="utf-8").read()
images, book = sys.argv[2], sys.argv[3]
want_main = [
    "[MAIN]",
    "Output=Excel spreasheet",
    "ImgPath=" + images,
    "Input=Just read the folder",
    "ScannerInf=Show scanner manufacturer\u2019s user interface and use Automatic Document Feeder",
    "ColCount=44",
    "RMThreshold=60",
    "AMThreshold=15",
    "RowCount=30",
    "PageWidth=8.5",
    "PageHeight=11",
]
lines = text.splitlines()
ok = lines[:len(want_main)] == want_main
rest = lines[len(want_main):]
ok = ok and "[2RIR]" in rest and any(l.endswith("=" + book) for l in rest)
if not ok:
    print("settings file:\n" + text)
sys.exit(0 if ok else 1)
PY
exit $fail
