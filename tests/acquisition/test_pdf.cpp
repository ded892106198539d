// PDF pages through Poppler: one frame per page in page order at 200 dpi, colour kept, the
// output written only at the end, and clear errors for PDFs that cannot be opened.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <fstream>

#include "image_component.h"
#include "sheet.h"
#include "uPdfUtils.h"

namespace {

// Fails the test when the tool is not finished within 60 seconds or exits non-zero. The tool's
// standard error goes into the failure message.
void RunTool(const QString& aProgram, const QStringList& aArgs) {
  QProcess p;
  p.start(aProgram, aArgs);
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string Read(const QString& aPath) {
  std::ifstream in(aPath.toStdString(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The file is closed when f goes out of scope.
void WriteBytes(const QString& aPath, const QByteArray& aBytes) {
  QFile f(aPath);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(aBytes);
}

class PdfTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FTmp.isValid()); }
  QString Path(const QString& aName) const { return FTmp.path() + "/" + aName; }
  // A PDF of three pages: US Letter, 5 x 5 inches, and Letter turned (img2pdf keeps the
  // images' 200 dpi as the page size).
  QString ThreePages() {
    TSheetSpec sheetSpec;
    sheetSpec.Rows = 5;
    WriteTiff(Path("p1.tif").toStdString(), {DrawPage(sheetSpec, ParseMarks("1:A", sheetSpec))});
    WriteTiff(Path("p2.tif").toStdString(), {TDibGraphic::CreateBlackWhite(1000, 1000)});
    WriteTiff(Path("p3.tif").toStdString(), {TDibGraphic::CreateBlackWhite(2200, 1700)});
    // img2pdf must be on the PATH. It writes one PDF page per TIFF, in argument order.
    RunTool("img2pdf", {Path("p1.tif"), Path("p2.tif"), Path("p3.tif"), "-o", Path("three.pdf")});
    return Path("three.pdf");
  }
  QTemporaryDir FTmp;
};

// The black-and-white source pages come back as 8-bit grey frames. Their pixel sizes equal the
// TIFFs' at 200 dpi.
TEST_F(PdfTest, OneFramePerPageInPageOrderAt200Dpi) {
  const QString pdf = ThreePages();
  ConvertPdfToTiff(pdf.toStdString(), Path("three.TIF").toStdString());
  TImageScrollBox holder;
  holder.LoadFromFile(Path("three.TIF").toStdString());
  ASSERT_EQ(holder.FrameCount(), 3);
  // Width and height per page. GetFrame counts from 1.
  const int sizes[3][2] = {{1700, 2200}, {1000, 1000}, {2200, 1700}};
  for (int i = 1; i <= 3; ++i) {
    const TDibGraphic& frame = holder.GetFrame(i);
    EXPECT_EQ(frame.Width(), sizes[i - 1][0]) << i;
    EXPECT_EQ(frame.Height(), sizes[i - 1][1]) << i;
    EXPECT_EQ(frame.ImageFormat(), ifGray256) << i;
    EXPECT_EQ(frame.XDotsPerInch(), 200) << i;
  }
  // Page 1's left reference mark (0.25 inch from the top-left corner) is black.
  l_uint32 pixel = 255;
  pixGetPixel(holder.GetFrame(1).Handle(), 75, 75, &pixel);
  EXPECT_EQ(pixel, 0u);
}

// Our frames hold exactly the pixels of Poppler's own grey rendering at 200 dpi.
TEST_F(PdfTest, FramesMatchPdftoppmGreyRendering) {
  // gs draws a Letter page with two colour squares and a mid-grey bar. This covers the grey
  // conversion of colour content.
  RunTool("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + Path("colour.pdf"),
                 "-c",
                 "<</PageSize [612 792]>> setpagedevice 1 0 0 setrgbcolor 0 0 72 72 rectfill 0 0 1 setrgbcolor 540 720 "
                 "72 72 rectfill 0.5 setgray 216 360 144 72 rectfill showpage"});
  for (const QString& pdf : {Path("colour.pdf"), ThreePages()}) {
    std::string tiff;
    // Works on PDF bytes in memory and puts the TIFF bytes into tiff.
    RenderPdfPages(Read(pdf), tiff);
    TImageScrollBox holder;
    holder.LoadFromStream(tiff);
    // Only page 1 is rendered. The file name is found by pattern, and exactly one match is
    // required.
    RunTool("pdftoppm", {"-r", "200", "-gray", "-f", "1", "-l", "1", pdf, Path("ref")});
    const QStringList refs = QDir(FTmp.path()).entryList({"ref*.pgm"});
    ASSERT_EQ(refs.size(), 1);
    Pix* ref = pixRead(Path(refs[0]).toLocal8Bit().constData());
    ASSERT_NE(ref, nullptr);
    l_int32 same = 0;
    pixEqual(ref, holder.GetFrame(1).Handle(), &same);
    EXPECT_TRUE(same) << pdf.toStdString();
    pixDestroy(&ref);
    // Removed, so the next round finds only its own reference.
    QFile::remove(Path(refs[0]));
  }
}

// A damaged PDF throws EPdfError and a missing one std::runtime_error. Both leave the old output
// untouched, while a good conversion replaces it.
TEST_F(PdfTest, ExistingOutputReplacedBySuccessKeptByFailure) {
  const QString out = Path("out.TIF");
  WriteBytes(out, "previous");
  WriteBytes(Path("damaged.pdf"), "%PDF-1.4\nthis is not a PDF body at all");
  EXPECT_THROW(ConvertPdfToTiff(Path("damaged.pdf").toStdString(), out.toStdString()), EPdfError);
  EXPECT_EQ(Read(out), "previous");
  EXPECT_THROW(ConvertPdfToTiff(Path("missing.pdf").toStdString(), out.toStdString()), std::runtime_error);
  EXPECT_EQ(Read(out), "previous");

  ConvertPdfToTiff(ThreePages().toStdString(), out.toStdString());
  TImageScrollBox holder;
  holder.LoadFromFile(out.toStdString());
  EXPECT_EQ(holder.FrameCount(), 3);
  // No hidden file whose name contains ".out.TIF" may remain beside the output.
  EXPECT_EQ(QDir(FTmp.path()).entryList(QDir::Hidden | QDir::Files).filter(".out.TIF").size(), 0);
}

// A password PDF throws with "password" in its message, and an empty file throws too. A PDF with
// zero pages converts without error but writes no file.
TEST_F(PdfTest, PasswordEmptyAndNoPages) {
  ThreePages();
  // gs rewrites three.pdf with user and owner passwords.
  RunTool("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOwnerPassword=o", "-sUserPassword=u",
             "-sOutputFile=" + Path("locked.pdf"), Path("three.pdf")});
  try {
    ConvertPdfToTiff(Path("locked.pdf").toStdString(), Path("locked.TIF").toStdString());
    FAIL() << "a PDF with a password converted";
  } catch (const EPdfError& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  WriteBytes(Path("empty.pdf"), "");
  EXPECT_THROW(ConvertPdfToTiff(Path("empty.pdf").toStdString(), Path("empty.TIF").toStdString()), EPdfError);
  WriteBytes(Path("nopages.pdf"),
             "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
             "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  ConvertPdfToTiff(Path("nopages.pdf").toStdString(), Path("nopages.TIF").toStdString());
  EXPECT_FALSE(QFile::exists(Path("nopages.TIF")));
  EXPECT_FALSE(QFile::exists(Path("locked.TIF")));
}

TEST_F(PdfTest, GiantPageRefusedBeforeRendering) {
  // 200 x 200 inches at 200 dpi would be 1.6 billion pixels.
  RunTool("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + Path("giant.pdf"), "-c",
             "<</PageSize [14400 14400]>> setpagedevice showpage"});
  try {
    std::string out;
    RenderPdfPages(Read(Path("giant.pdf")), out);
    FAIL() << "a giant page rendered";
  } catch (const EPdfError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

}  // namespace
