/*
 * Sets up a separate temporary log folder for each test process, draws answer-sheet bitmaps in the
 * geometry the engine reads, and splits engine output into lines and fields. The folder is created
 * by mkdtemp, handed to InitFileLog, and deleted by an atexit handler. kLogReady forces this
 * during static initialisation, so logging works before the first test. DrawTestSheet converts
 * inch coordinates to pixels at the sheet's dpi and offsets every mark by the black top border.
 */
#include "test_image_score_util.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "file_log.h"

namespace fs = std::filesystem;

namespace {

std::string MakeLogRoot() {
  std::string tmpl = (fs::temp_directory_path() / "quorvex-engine-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place inside tmpl's buffer. The process aborts if it fails,
  // since no test could log.
  if (!mkdtemp(tmpl.data())) std::abort();
  InitFileLog(tmpl);
  // The atexit handler cannot capture, so the path is kept in a function-local static that the
  // lambda can reach.
  static const std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return tmpl;
}

// Every test process logs into its own folder, set before the first test runs.
const std::string& LogRootOnce() {
  static const std::string root = MakeLogRoot();
  return root;
}
// Evaluated during static initialisation of this file, so the folder exists before main runs any
// test.
[[maybe_unused]] const bool kLogReady = !LogRootOnce().empty();

}  // namespace

const std::string& TestLogRoot() { return LogRootOnce(); }

TDibGraphic DrawTestSheet(const TTestSheet& s) {
  const double d = s.Dpi;
  TDibGraphic page = TDibGraphic::CreateBlackWhite(s.Width, s.Height, s.Dpi);
  const int top = s.TopBorder;
  if (top > 0) page.FillRect(0, s.Width - 1, 0, top - 1, true);
  // FillRect bounds are inclusive, hence the − 1 on the far edges. At 200 dpi, fill(0.25, 0.5,
  // ...) covers x 50..99.
  const auto fill = [&](double x1, double x2, double y1, double y2) {  // inches, paper coordinates
    page.FillRect(RoundPx(d * x1), RoundPx(d * x2) - 1, top + RoundPx(d * y1), top + RoundPx(d * y2) - 1, true);
  };
  const double rightX = s.PageWidth - 0.5;
  fill(0.25, 0.5, 0.25, 0.5);
  fill(rightX, rightX + 0.25, 0.25, 0.5);

  for (int row = 1; row <= s.Rows; ++row) {
    // Row 1 sits at 0.7 inch (140 px) and row 2 at 0.7 + 1/6 inch (173 px). y is taken back from
    // the rounded pixel row so that bubbles line up with the row mark actually drawn.
    const int yPx = RoundPx(d * (0.7 + (row - 1) / 6.0));
    const double y = yPx / d;
    page.FillRect(RoundPx(d * 0.3), RoundPx(d * 0.3) + RoundPx(d * 0.19) - 1, top + yPx,
                  top + yPx + RoundPx(d * 0.08) - 1, true);
    if (std::find(s.NoRightRowMark.begin(), s.NoRightRowMark.end(), row) == s.NoRightRowMark.end())
      page.FillRect(RoundPx(d * rightX), RoundPx(d * rightX) + RoundPx(d * 0.19) - 1, top + yPx,
                    top + yPx + RoundPx(d * 0.08) - 1, true);
    if (row > static_cast<int>(s.Marked.size())) continue;
    // The engine's bubble boxes for row marks 7.695 inches apart, drawn 0.025 inch larger
    // on every side so that a pixel of centring never matters.
    const double aX = 0.3, dx = 7.695;
    for (int cell : s.Marked[row - 1]) {
      if (s.Layout == ct15) {
        // u stretches the 15-column spacing when there are fewer columns: u is 1 at 15 columns and
        // about 2.855 at 5.
        const double u = dx / (7.695 - 0.5 * (15 - s.ColCount));
        const double X = (aX + 0.345 + 0.5 * (cell - 1)) * u;
        fill(X + 0.005, X + 0.195, y + 0.005, y + 0.085);
      } else {
        // Narrow 44-column cells step by 1/6 inch and start 0.015 inch above the row line.
        const double X = aX + 0.83 / 6 + cell / 6.0, Y = y - 0.015;
        fill(X + 0.005, X + 0.085, Y + 0.005, Y + 0.085);
      }
    }
  }
  return page;
}

std::vector<std::string> SplitCrLf(const std::string& aText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t p; (p = aText.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(aText.substr(start, p - start));
  // A tail without CR LF is kept but prefixed, so it never equals a real expected line. Empty text
  // gives no lines.
  if (start != aText.size()) lines.push_back("<unterminated>" + aText.substr(start));
  return lines;
}

std::vector<std::string> SplitTabs(const std::string& aText) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t p; (p = aText.find('\t', start)) != std::string::npos; start = p + 1)
    parts.push_back(aText.substr(start, p - start));
  // The tail is always added, so empty text gives one empty field.
  parts.push_back(aText.substr(start));
  return parts;
}
