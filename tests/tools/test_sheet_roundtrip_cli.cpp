// The built quorvex-sheet binary: the printable blank sheet (PDF rendered at 200 dpi, reduced
// to black and white and read by the engine) and the fill command's files and exit codes.

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "test_sheet_roundtrip_util.h"

using namespace sheettest;

namespace {

struct TRun {
  int Exit = -1;
  std::string Err;
};

// Runs the binary with arguments that need no quoting, stderr captured.
TRun RunSheet(const TTempDir& aDir, const std::string& aArgs) {
  // stderr is redirected into one file in the test's folder and read back after the command ends;
  // each call truncates that file, so only the latest run's messages remain.
  const std::string err = aDir.File("stderr.txt");
  // stdout is discarded, and the arguments are pasted into a shell command line after the binary's
  // path, which is why they must need no quoting.
  const std::string cmd = std::string(QUORVEX_SHEET_BIN) + " " + aArgs + " >/dev/null 2>" + err;
  const int status = std::system(cmd.c_str());
  TRun r;
  // std::system returns a wait status rather than the exit code; for example exit(2) yields 2,
  // while a child ended by a signal yields -1, which no test expects.
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  std::stringstream s;
  s << in.rdbuf();
  r.Err = s.str();
  return r;
}

// The PDF's first page rendered at 200 dpi in colour, then reduced to black and white by the
// image layer, as a scan of the printed sheet would reach the engine.
TDibGraphic RenderAt200(const std::string& aPdf, double& aWidthPt, double& aHeightPt, int& aPages) {
  // load_from_file gives null for an unreadable file; the unique_ptr owns the document and the
  // page made from it.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(aPdf));
  if (!doc) throw std::runtime_error("poppler cannot load " + aPdf);
  // The total page count is reported even though only the first page is rendered, so the caller
  // can require a single page.
  aPages = doc->pages();
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  // page_rect is in points, so a Letter page measures 612 by 792.
  const poppler::rectf box = page->page_rect();
  aWidthPt = box.width();
  aHeightPt = box.height();
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  // At 200 dpi a page of 8.5 by 11 inches becomes 1700 by 2200 pixels, the sizes the test asserts.
  const poppler::image img = renderer.render_page(page.get(), 200, 200);
  // The copy loop below reads one 32-bit word per pixel, so any other format is refused rather
  // than misread.
  if (!img.is_valid() || img.format() != poppler::image::format_argb32) throw std::runtime_error("render failed");
  Pix* pix = pixCreate(img.width(), img.height(), 32);
  for (int y = 0; y < img.height(); ++y) {
    // Each source row starts at its own byte stride and each destination row at leptonica's
    // words-per-line, so neither image's row padding matters.
    const auto* src = reinterpret_cast<const std::uint32_t*>(img.const_data() + static_cast<std::ptrdiff_t>(y) * img.bytes_per_row());
    l_uint32* dst = pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix);
    for (int x = 0; x < img.width(); ++x) {
      const std::uint32_t v = src[x];  // 0xAARRGGBB
      // Alpha is dropped, and composeRGBPixel packs the channels in leptonica's own word order.
      composeRGBPixel((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, &dst[x]);
    }
  }
  // The engine takes the scan's dpi from the image, so the resolution is stamped here.
  pixSetResolution(pix, 200, 200);
  TDibGraphic page200(pix);
  ConvertToBlackWhite(page200);
  return page200;
}

// One blank-sheet variant; Name becomes the test name's suffix, and Cols is what the command
// receives even for the 44 layout.
struct TBlankCase {
  const char* Name;
  TSheetLayout Layout;
  int Rows;
  int Cols;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const TBlankCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class BlankSheet : public ::testing::TestWithParam<TBlankCase> {};

// Builds a blank sheet with the binary, renders it as a scan would be, and requires the engine to
// find every row unmarked.
TEST_P(BlankSheet, PrintedAndScannedReadsAllEmpty) {
  const TBlankCase& c = GetParam();
  TTempDir dir;
  const std::string pdf = dir.File("sheet.pdf");
  const TRun run = RunSheet(dir, std::string("blank --layout ") + LayoutName(c.Layout) + " --rows " +
                                     std::to_string(c.Rows) + " --cols " + std::to_string(c.Cols) + " -o " + pdf);
  ASSERT_EQ(run.Exit, 0) << run.Err;

  double wPt = 0, hPt = 0;
  int pages = 0;
  TDibGraphic scan = RenderAt200(pdf, wPt, hPt, pages);
  EXPECT_EQ(pages, 1);
  EXPECT_NEAR(wPt, 612, 0.5);  // US-Letter
  EXPECT_NEAR(hPt, 792, 0.5);
  ASSERT_EQ(scan.Width(), 1700);
  ASSERT_EQ(scan.Height(), 2200);

  TSheetSpec sheetSpec;
  sheetSpec.Layout = c.Layout;
  sheetSpec.Rows = c.Rows;
  sheetSpec.Cols = c.Cols;
  TImageScrollBox box;
  // scan is moved into the holder and is not used afterwards.
  box.SetSingleFrame(std::move(scan));
  TImageScore engine;
  ConfigureLikeDriver(engine, sheetSpec);
  engine.SetImage(&box);
  // One empty string per row means no bubble was read as marked and no row was reported missing.
  EXPECT_EQ(engine.CurList(), std::vector<std::string>(static_cast<std::size_t>(c.Rows), ""));
  ASSERT_EQ(engine.CurPctList().size(), static_cast<std::size_t>(c.Rows));
  // Every bubble far below the lowest mark threshold (5 %).
  EXPECT_LT(MaxPct(engine.CurPctList()), 1.0);
}

// The 15 layout at its full 15 columns and at 5 columns, and the 44 layout at 60 rows and at 5
// rows, the two ends of the allowed 5 to 60.
INSTANTIATE_TEST_SUITE_P(Sheets, BlankSheet,
                         ::testing::Values(TBlankCase{"Cols15Rows60", sl15, 60, 15}, TBlankCase{"Cols5Rows30", sl15, 30, 5},
                                           TBlankCase{"Cols44Rows60", sl44, 60, 44}, TBlankCase{"Cols44Rows5", sl44, 5, 44}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Writes a two-page TIFF with fill, reads it back with a fresh engine, and checks the marks page
// by page, then does the same with marks taken from a file.
TEST(SheetCli, FillWritesPagesTheEngineReads) {
  TTempDir dir;
  const std::string tif = dir.File("pages.tif");
  // Each --marks belongs to one page in order, with comma-separated row:letters entries;
  // --missing-row-marks applies to both pages.
  const TRun run = RunSheet(dir, "fill --layout 44 --rows 20 --pages 2 --marks 1:Aar,2:rB --marks 20:Z "
                                 "--missing-row-marks 3,4R --flavour grey --dpi 300 -o " + tif);
  ASSERT_EQ(run.Exit, 0) << run.Err;
  TSheetSpec sheetSpec;
  sheetSpec.Layout = sl44;
  sheetSpec.Rows = 20;
  sheetSpec.Cols = 44;
  const TReadBack r = ReadBack(tif, sheetSpec);
  ASSERT_EQ(r.Lists.size(), 2u);
  std::vector<std::string> first(20, ""), second(20, "");
  // Vector index 0 is row 1; "rB" is read back as "Br", so the engine reports letters in its own
  // order, not in the order given.
  first[0] = "Aar";
  first[1] = "Br";
  // Rows 3 and 4 read back as "x" on both pages.
  first[2] = first[3] = second[2] = second[3] = "x";
  second[19] = "Z";
  EXPECT_EQ(r.Lists[0], first);
  EXPECT_EQ(r.Lists[1], second);
  // The --dpi value travels in the TIFF and is what the engine reports.
  EXPECT_EQ(r.Dpi, 300);

  // The marks file: one page a line.
  const std::string marks = dir.File("marks.txt");
  // The comment line and the empty line make no page, so two pages result; the number before the
  // colon is the row, as with --marks, so page 2 marks its row 2.
  std::ofstream(marks) << "# two pages\n1:BD\n\n2:ABCDE\n";
  const std::string tif2 = dir.File("file.tif");
  // No --pages is given, and the page count follows the file's two mark lines.
  ASSERT_EQ(RunSheet(dir, "fill --layout 15 --rows 5 --cols 5 --marks-file " + marks + " -o " + tif2).Exit, 0);
  sheetSpec.Layout = sl15;
  sheetSpec.Rows = 5;
  sheetSpec.Cols = 5;
  const TReadBack r2 = ReadBack(tif2, sheetSpec);
  ASSERT_EQ(r2.Lists.size(), 2u);
  EXPECT_EQ(r2.Lists[0], (std::vector<std::string>{"BD", "", "", "", ""}));
  EXPECT_EQ(r2.Lists[1], (std::vector<std::string>{"", "ABCDE", "", "", ""}));
}

TEST(SheetCli, RefusesBadArgumentsWithExitTwo) {
  TTempDir dir;
  const std::string out = dir.File("out.tif");
  // Says is only a piece that must appear somewhere in stderr, not the whole message.
  const struct {
    std::string Args;
    std::string Says;
  } cases[] = {
      {"", "blank or fill"},
      {"frobnicate -o " + out, "Unknown command"},
      {"fill --layout 16 --rows 30 -o " + out, "--layout must be 15 or 44"},
      {"fill --layout 15 --rows 61 -o " + out, "5 to 60"},
      {"fill --layout 15 --rows thirty -o " + out, "--rows needs a whole number"},
      {"fill --layout 44 --rows 30 --cols 15 -o " + out, "always has 44 columns"},
      {"fill --layout 15 --rows 30 --cols 5 --marks 1:F -o " + out, "no bubble 'F'"},
      {"fill --layout 15 --rows 30 --pages 2 --marks 1:A -o " + out, "needs 2 mark lists"},
      {"fill --layout 15 --rows 30 --dpi 250 -o " + out, "200 or 300"},
      {"fill --layout 15 --rows 30 --missing-row-marks 31 -o " + out, "outside 1 to 30"},
      {"fill --layout 15 --rows 30 --flavour sepia -o " + out, "bw, grey or colour"},
      {"fill --layout 15 --rows 30 --marks-file " + dir.File("absent.txt") + " -o " + out, "Cannot read the marks file"},
      {"fill --layout 15 --rows 30", "-o"},
      {"fill --layout 15 --rows 30 --bogus -o " + out, "Unknown option \"--bogus\""},
      {"blank --layout 15 --rows 30 --noise 0.1 -o " + out, "only for fill"},
  };
  for (const auto& c : cases) {
    const TRun run = RunSheet(dir, c.Args);
    EXPECT_EQ(run.Exit, 2) << c.Args;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << c.Args << "\n" << run.Err;
    EXPECT_NE(run.Err.find("Usage:"), std::string::npos) << c.Args;
    // All cases share one output path, so any case that wrote the file would also fail every case
    // after it.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.Args;
  }
  // An output that cannot be written is a failure, not a usage error.
  const TRun run = RunSheet(dir, "fill --layout 15 --rows 5 -o " + dir.File("no/such/dir/x.tif"));
  EXPECT_EQ(run.Exit, 1);
  EXPECT_NE(run.Err.find("Cannot"), std::string::npos) << run.Err;
}

}  // namespace
