// quorvex-sheet: draws Quorvex OMR answer sheets. "blank" writes a printable sheet as PDF;
// "fill" writes filled test pages as TIFF, with chosen marks and scan faults.
// Exit status: 0 done, 1 the output could not be written, 2 bad arguments.

#include <QByteArray>
#include <QGuiApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sheet.h"
#include "sheet_pdf.h"

namespace {

// Printed to stdout for a lone --help or -h, and to stderr after every argument error.
const char* const Usage =
    "Usage:\n"
    "  quorvex-sheet blank --layout 15|44 --rows N [--cols C] [--page-width IN] [--page-height IN]\n"
    "                      -o SHEET.pdf\n"
    "  quorvex-sheet fill  --layout 15|44 --rows N [--cols C] [--marks MARKS]... [--marks-file FILE]\n"
    "                      [--pages P] [--dpi 200|300] [--flavour bw|grey|colour] [--border IN]\n"
    "                      [--landscape] [--shrink F] [--noise SHARE] [--light N]\n"
    "                      [--missing-row-marks LIST] [--seed S] -o PAGE.tif\n"
    "\n"
    "  --layout 15|44       the 15-column layout (letters A-O) or the 44-column one (A-Z, a-r)\n"
    "  --rows N             answer rows, 5 to 60\n"
    "  --cols C             bubbles per row in the 15-column layout, 1 to 15 (default 15)\n"
    "  --marks MARKS        the marked bubbles of one page: ROW:LETTERS entries separated by\n"
    "                       commas, e.g. 1:BD,2:ABCDEFGHIJKLMNO,5:Aar; '-' marks nothing.\n"
    "                       Give it once per page.\n"
    "  --marks-file FILE    one mark list per page, a line each (empty lines and '#' lines skipped)\n"
    "  --pages P            pages in the file; needs P mark lists (default: one per mark list given)\n"
    "  --dpi 200|300        scan resolution (default 200)\n"
    "  --flavour F          bw (1-bit, G4), grey (8-bit) or colour (24-bit RGB); default bw\n"
    "  --border IN          black scanner background of IN inches above and left of the paper\n"
    "  --landscape          the page image turned 90 degrees clockwise\n"
    "  --shrink F           print scaled by F (0.5 to 1) about the page centre\n"
    "  --noise SHARE        black specks on SHARE (0 to 0.2) of the paper's pixels\n"
    "  --light N            light pencil marks: strokes on every N-th pixel diagonal (2 to 8)\n"
    "  --missing-row-marks LIST\n"
    "                       rows printed without row marks: ROW (both), ROWL or ROWR, e.g. 3,7L\n"
    "  --seed S             seed of the noise (default 1)\n";

// Thrown for argument errors. Run treats every exception from parsing and checking the same way:
// status 2 with the usage text.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text must be consumed, so "12x", "", " 12" and "+3" are rejected. A number outside
// int's range sets ec and is rejected too.
int ParseInt(const std::string& aOption, const std::string& aText) {
  int v = 0;
  const auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), v);
  if (ec != std::errc() || end != aText.data() + aText.size())
    throw EUsage(aOption + " needs a whole number, not \"" + aText + "\".");
  return v;
}

// Empty text is tested on its own, because strtod on "" stops at the start, which is also the end.
// "inf", "nan" and "1e999" (which overflows to infinity) fail the isfinite test.
double ParseDouble(const std::string& aOption, const std::string& aText) {
  char* end = nullptr;
  const double v = std::strtod(aText.c_str(), &end);
  if (aText.empty() || end != aText.c_str() + aText.size() || !std::isfinite(v))
    throw EUsage(aOption + " needs a number, not \"" + aText + "\".");
  return v;
}

// Comma-separated items. A trailing L or R sets only that side; a bare number keeps
// TMissingRowMark's own defaults for Left and Right. "3,7L" gives row 3 with defaults and row 7
// left only. An empty item, as in "3,,4", fails ParseInt. Row ranges are checked later by
// CheckSpec.
std::vector<TMissingRowMark> ParseMissing(const std::string& aText) {
  std::vector<TMissingRowMark> result;
  std::stringstream in(aText);
  std::string item;
  while (std::getline(in, item, ',')) {
    TMissingRowMark m;
    if (!item.empty() && (item.back() == 'L' || item.back() == 'R')) {
      m.Left = item.back() == 'L';
      m.Right = item.back() == 'R';
      item.pop_back();
    }
    m.Row = ParseInt("--missing-row-marks", item);
    result.push_back(m);
  }
  // An empty value yields no item from getline and lands here.
  if (result.empty()) throw EUsage("--missing-row-marks needs a list of rows, e.g. 3,7L,9R.");
  return result;
}

// Values holds each valued option once; Marks is kept apart because --marks may repeat, once per
// page.
struct TArgs {
  std::string Command;
  std::map<std::string, std::string> Values;
  std::vector<std::string> Marks;
  bool Landscape = false;
};

// argv[1] must be the command. --landscape and --marks are recognised only for fill, so with blank
// they fall to the unknown-option error. After the loop, blank rejects every valued option outside
// blankOnly, and both commands need -o.
TArgs ParseArgs(int argc, char** argv) {
  static const std::vector<std::string> valued = {
      "--layout", "--rows", "--cols", "--page-width", "--page-height", "-o", "--marks-file", "--pages", "--dpi",
      "--flavour", "--border", "--shrink", "--noise", "--light", "--missing-row-marks", "--seed"};
  if (argc < 2) throw EUsage("Say what to make: blank or fill.");
  TArgs a;
  a.Command = argv[1];
  if (a.Command != "blank" && a.Command != "fill") throw EUsage("Unknown command \"" + a.Command + "\".");
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    const bool isValued = std::find(valued.begin(), valued.end(), opt) != valued.end();
    if (opt == "--landscape" && a.Command == "fill") {
      a.Landscape = true;
    } else if (opt == "--marks" && a.Command == "fill") {
      if (i + 1 >= argc) throw EUsage("--marks needs a value.");
      a.Marks.push_back(argv[++i]);
    } else if (isValued) {
      if (i + 1 >= argc) throw EUsage(opt + " needs a value.");
      // For example, "--rows 5 --rows 6" is refused rather than silently taking one value.
      if (a.Values.count(opt)) throw EUsage(opt + " is given twice.");
      a.Values[opt] = argv[++i];
    } else {
      throw EUsage("Unknown option \"" + opt + "\" for " + a.Command + ".");
    }
  }
  static const std::vector<std::string> blankOnly = {"--layout", "--rows", "--cols", "--page-width",
                                                     "--page-height", "-o"};
  if (a.Command == "blank")
    for (const auto& [k, v] : a.Values)
      if (std::find(blankOnly.begin(), blankOnly.end(), k) == blankOnly.end())
        throw EUsage("Option " + k + " is only for fill.");
  if (!a.Values.count("-o")) throw EUsage("Name the output file with -o.");
  return a;
}

std::string Value(const TArgs& aArgs, const std::string& aKey) {
  const auto it = aArgs.Values.find(aKey);
  return it == aArgs.Values.end() ? std::string() : it->second;
}

// Turns the options into a spec and checks only their form; ranges are left to CheckSpec, which
// Run calls next. For blank it returns before the fill-only fields, which keep the spec's
// defaults.
TSheetSpec SpecFrom(const TArgs& aArgs) {
  TSheetSpec sheetSpec;
  const std::string layout = Value(aArgs, "--layout");
  if (layout == "15") sheetSpec.Layout = sl15;
  else if (layout == "44") sheetSpec.Layout = sl44;
  else throw EUsage("--layout must be 15 or 44" + (layout.empty() ? std::string(".") : ", not \"" + layout + "\"."));
  if (!aArgs.Values.count("--rows")) throw EUsage("--rows is needed (5 to 60).");
  sheetSpec.Rows = ParseInt("--rows", Value(aArgs, "--rows"));
  // Without --cols, the 44 layout gets 44 and the 15 layout 15. "--layout 44 --cols 15" is
  // accepted here and refused by CheckSpec.
  sheetSpec.Cols = aArgs.Values.count("--cols") ? ParseInt("--cols", Value(aArgs, "--cols")) : (sheetSpec.Layout == sl44 ? 44 : 15);
  if (aArgs.Values.count("--page-width")) sheetSpec.PageWidth = ParseDouble("--page-width", Value(aArgs, "--page-width"));
  if (aArgs.Values.count("--page-height")) sheetSpec.PageHeight = ParseDouble("--page-height", Value(aArgs, "--page-height"));
  if (aArgs.Command == "blank") return sheetSpec;

  if (aArgs.Values.count("--dpi")) {
    sheetSpec.Dpi = ParseInt("--dpi", Value(aArgs, "--dpi"));
    // Only 200 and 300 pass, matching the usage text.
    if (sheetSpec.Dpi != 200 && sheetSpec.Dpi != 300) throw EUsage("--dpi must be 200 or 300.");
  }
  if (aArgs.Values.count("--flavour")) {
    const std::string f = Value(aArgs, "--flavour");
    if (f == "bw") sheetSpec.Faults.Flavour = pfBlackWhite;
    else if (f == "grey" || f == "gray") sheetSpec.Faults.Flavour = pfGray;
    else if (f == "colour" || f == "color") sheetSpec.Faults.Flavour = pfColor;
    else throw EUsage("--flavour must be bw, grey or colour, not \"" + f + "\".");
  }
  // One --border value sets both the top and the left border.
  if (aArgs.Values.count("--border"))
    sheetSpec.Faults.BorderTop = sheetSpec.Faults.BorderLeft = ParseDouble("--border", Value(aArgs, "--border"));
  sheetSpec.Faults.Landscape = aArgs.Landscape;
  if (aArgs.Values.count("--shrink")) sheetSpec.Faults.Shrink = ParseDouble("--shrink", Value(aArgs, "--shrink"));
  if (aArgs.Values.count("--noise")) sheetSpec.Faults.Noise = ParseDouble("--noise", Value(aArgs, "--noise"));
  if (aArgs.Values.count("--light")) sheetSpec.Faults.LightPeriod = ParseInt("--light", Value(aArgs, "--light"));
  if (aArgs.Values.count("--missing-row-marks"))
    sheetSpec.Faults.MissingRowMarks = ParseMissing(Value(aArgs, "--missing-row-marks"));
  if (aArgs.Values.count("--seed"))
    sheetSpec.Faults.Seed = static_cast<std::uint32_t>(ParseInt("--seed", Value(aArgs, "--seed")));
  return sheetSpec;
}

// Mark lists come from the --marks options in order, or from the file, never both. A file line is
// skipped when it is blank or its first non-blank character is '#'. --pages only checks the count
// and does not repeat lists: "--pages 3" with two --marks fails.
std::vector<std::string> PageSpecs(const TArgs& aArgs) {
  std::vector<std::string> markLists = aArgs.Marks;
  if (aArgs.Values.count("--marks-file")) {
    if (!markLists.empty()) throw EUsage("Give the marks with --marks or --marks-file, not both.");
    const std::string path = Value(aArgs, "--marks-file");
    std::ifstream in(path);
    if (!in) throw EUsage("Cannot read the marks file " + path + ".");
    std::string line;
    while (std::getline(in, line)) {
      const auto start = line.find_first_not_of(" \t\r");
      if (start == std::string::npos || line[start] == '#') continue;
      markLists.push_back(line);
    }
    if (markLists.empty()) throw EUsage("The marks file " + path + " names no page.");
  }
  // With no marks given, fill makes one page with nothing marked.
  if (markLists.empty()) markLists.push_back("-");
  if (aArgs.Values.count("--pages")) {
    const int pages = ParseInt("--pages", Value(aArgs, "--pages"));
    if (pages < 1 || pages > 100) throw EUsage("--pages must be 1 to 100.");
    if (static_cast<std::size_t>(pages) != markLists.size())
      throw EUsage("--pages " + std::to_string(pages) + " needs " + std::to_string(pages) +
                   " mark lists, one per page; " + std::to_string(markLists.size()) + " given.");
  }
  return markLists;
}

// Two phases: parsing and checking fail with status 2 and the usage text, while drawing and
// writing fail with status 1 and only the message.
int Run(int argc, char** argv) {
  TArgs args;
  TSheetSpec sheetSpec;
  std::vector<TPageMarks> pages;
  try {
    args = ParseArgs(argc, argv);
    sheetSpec = SpecFrom(args);
    CheckSpec(sheetSpec);
    // Each page's marks are parsed against the checked spec, so bad letters or rows also end with
    // status 2.
    if (args.Command == "fill")
      for (const auto& text : PageSpecs(args)) pages.push_back(ParseMarks(text, sheetSpec));
  } catch (const std::exception& e) {
    std::cerr << "quorvex-sheet: " << e.what() << "\n\n" << Usage;
    return 2;
  }

  const std::string out = Value(args, "-o");
  try {
    if (args.Command == "blank") {
      // The PDF writer needs a GUI application object; no display is used.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      // Qt gets a one-word argv, so the sheet options are not read as Qt options. qargc must stay
      // alive while app does, because QGuiApplication keeps a reference to argc.
      int qargc = 1;
      char* qargv[] = {argv[0], nullptr};
      QGuiApplication app(qargc, qargv);
      WriteBlankPdf(out, sheetSpec);
    } else {
      // All pages are drawn in memory and then written as one multi-page TIFF.
      WriteTiff(out, DrawPages(sheetSpec, pages));
    }
  } catch (const std::exception& e) {
    std::cerr << "quorvex-sheet: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is shown only when it is the sole argument; "fill --help" reaches ParseArgs and ends as
  // an unknown option with status 2.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << Usage;
    return 0;
  }
  return Run(argc, argv);
}
