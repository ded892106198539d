// quorvex-score as a user runs it: real TIFF and PDF files, folders, settings files and
// bad input, checked on its output, its exit status and its messages.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "sheet.h"

namespace {

struct TRun {
  int Exit = -1;
  QStringList Lines;
  QString Err;
};

// The built tool's path comes from the QUORVEX_SCORE macro. A timeout or a crash is recorded by
// EXPECT rather than aborting, so whatever output exists is still returned. A crash is told apart
// from a non-zero exit code, which the tests check themselves.
TRun Score(const QStringList& aArgs) {
  QProcess p;
  p.start(QStringLiteral(QUORVEX_SCORE), aArgs);
  EXPECT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "crashed";
  TRun run;
  run.Exit = p.exitCode();
  // Empty pieces are dropped, so a final newline adds no empty entry. A '\r' at a line's end would
  // stay.
  run.Lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  run.Err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

class ScoreTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FTmp.isValid()); }
  QString Path(const QString& aName) const { return FTmp.path() + "/" + aName; }
  // Writes one page per marks string, such as "2:BD" for B and D in row 2, with 5 rows. The
  // 44-column layout forces 44 columns and the others get 15.
  void Sheets(const QString& aName, const std::vector<std::string>& aMarks, TSheetLayout aLayout = sl15) {
    TSheetSpec sheetSpec;
    sheetSpec.Layout = aLayout;
    sheetSpec.Rows = 5;
    sheetSpec.Cols = aLayout == sl44 ? 44 : 15;
    std::vector<TPageMarks> pages;
    for (const auto& m : aMarks) pages.push_back(ParseMarks(m, sheetSpec));
    WriteTiff(Path(aName).toStdString(), DrawPages(sheetSpec, pages));
  }
  // Writes raw bytes for settings files and broken images that no drawing produces.
  void Bytes(const QString& aName, const QByteArray& aData) {
    QFile f(Path(aName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aData);
  }
  QTemporaryDir FTmp;
};

TEST_F(ScoreTool, PagesOfTiffAndPdfFilesInInputAndPageOrder) {
  Sheets("three.tif", {"1:A", "2:BD", "5:O"});
  Sheets("one.tif", {"1:ABCDEFGHIJKLMNO"});
  QProcess img2pdf;
  img2pdf.start("img2pdf", {Path("three.tif"), "-o", Path("three.pdf")});
  ASSERT_TRUE(img2pdf.waitForFinished(30000));
  ASSERT_EQ(img2pdf.exitCode(), 0);

  const TRun run = Score({"--set", "RowCount=5", Path("three.tif"), Path("one.tif"), Path("three.pdf")});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  // Each page gives one line: the path, then "#n" only for files of several pages, then one field
  // per row. For example, "2:BD" on page 2 gives "#2;;BD;;;".
  EXPECT_EQ(run.Lines, (QStringList{Path("three.tif") + "#1;A;;;;", Path("three.tif") + "#2;;BD;;;",
                                    Path("three.tif") + "#3;;;;;O", Path("one.tif") + ";ABCDEFGHIJKLMNO;;;;",
                                    Path("three.pdf") + "#1;A;;;;", Path("three.pdf") + "#2;;BD;;;",
                                    Path("three.pdf") + "#3;;;;;O"}));
}

// Pages of a multi-page file read alike in both byte orders and as BigTIFF.
TEST_F(ScoreTool, MultiPageFilesInEveryByteOrderAndBigTiff) {
  Sheets("three.tif", {"1:A", "2:BD", "5:O"});
  // -B and -L write big-endian and little-endian copies, and -8 writes BigTIFF. Each round reads
  // the same three pages back.
  for (const QStringList& args : {QStringList{"-B"}, QStringList{"-L"}, QStringList{"-8"}}) {
    QProcess tiffcp;
    tiffcp.start("tiffcp", args + QStringList{Path("three.tif"), Path("copy.tif")});
    ASSERT_TRUE(tiffcp.waitForFinished(30000));
    ASSERT_EQ(tiffcp.exitCode(), 0);
    const TRun run = Score({"--set", "RowCount=5", Path("copy.tif")});
    EXPECT_EQ(run.Exit, 0) << args.join(" ").toStdString() << run.Err.toStdString();
    EXPECT_EQ(run.Lines, (QStringList{Path("copy.tif") + "#1;A;;;;", Path("copy.tif") + "#2;;BD;;;",
                                      Path("copy.tif") + "#3;;;;;O"}))
        << args.join(" ").toStdString();
    // Removing the copy makes the next round start with no file at that path.
    QFile::remove(Path("copy.tif"));
  }
}

TEST_F(ScoreTool, FoldersInPipelineOrderJsonAndWorkersKeepOrder) {
  ASSERT_TRUE(QDir().mkpath(Path("in/sub")));
  Sheets("in/b.tif", {"1:B", "2:C"});
  Sheets("in/A.tif", {"1:A"});
  Sheets("in/c.TIFF", {"3:C"});
  Sheets("in/x.jpg", {"1:A"});
  Sheets("in/sub/d.tif", {"1:A"});
  // Only the files directly in the folder with a TIFF extension of either letter case are read.
  // The JPEG-named file and the subfolder give no line, and A.tif comes before b.tif.
  const TRun one = Score({"--set", "RowCount=5", "--jobs", "1", Path("in")});
  EXPECT_EQ(one.Exit, 0);
  ASSERT_EQ(one.Lines.size(), 4);
  EXPECT_TRUE(one.Lines[0].startsWith(Path("in") + "/A.tif;A;"));
  EXPECT_TRUE(one.Lines[1].startsWith(Path("in") + "/b.tif#1;B;"));
  EXPECT_TRUE(one.Lines[2].startsWith(Path("in") + "/b.tif#2;;C;"));
  EXPECT_TRUE(one.Lines[3].startsWith(Path("in") + "/c.TIFF;;;C;"));
  // Three workers over the folder given twice still print in input order: exactly the one-worker
  // lines, twice.
  const TRun three = Score({"--set", "RowCount=5", "--jobs", "3", Path("in"), Path("in")});
  EXPECT_EQ(three.Lines, one.Lines + one.Lines);

  const TRun json = Score({"--json", "--set", "RowCount=5", Path("in/b.tif")});
  ASSERT_EQ(json.Lines.size(), 2);
  const QJsonObject page2 = QJsonDocument::fromJson(json.Lines[1].toUtf8()).object();
  EXPECT_EQ(page2["file"].toString(), Path("in/b.tif"));
  EXPECT_EQ(page2["page"].toInt(), 2);
  EXPECT_EQ(page2["answers"].toVariant().toStringList(), (QStringList{"", "C", "", "", ""}));
  // The "file" key must come first in each JSON line, not just be present.
  EXPECT_TRUE(json.Lines[1].startsWith("{\"file\":"));
}

TEST_F(ScoreTool, SettingsFileAndOverrides) {
  Sheets("wide.tif", {"1:Aar,4:Z"}, sl44);
  Bytes("VAVIzivSettings.ini", "[MAIN]\r\nColCount=44\r\nRowCount=5\r\nAMThreshold=15\r\n");
  const TRun run = Score({"--settings", Path("VAVIzivSettings.ini"), Path("wide.tif")});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Lines, QStringList{Path("wide.tif") + ";Aar;;;Z;"});
  // An override of the file's value; rows beyond the sheet's five come out as errors of the page.
  const TRun fewer = Score({"--settings", Path("VAVIzivSettings.ini"), "--set", "rowcount=4", Path("wide.tif")});
  EXPECT_EQ(fewer.Lines, QStringList{Path("wide.tif") + ";Aar;;;Z"});
  // An empty ColCount reads the 15-column layout.
  const TRun empty = Score({"--settings", Path("VAVIzivSettings.ini"), "--set", "ColCount=", Path("wide.tif")});
  ASSERT_EQ(empty.Lines.size(), 1);
  EXPECT_NE(empty.Lines[0], Path("wide.tif") + ";Aar;;;Z;");
  // A missing settings file and an unknown key both end with exit status 2, as usage errors do.
  EXPECT_EQ(Score({"--settings", Path("missing.ini"), Path("wide.tif")}).Exit, 2);
  EXPECT_EQ(Score({"--set", "Colour=3", Path("wide.tif")}).Exit, 2);
}

TEST_F(ScoreTool, BadInputGivesAClearErrorPerFile) {
  Sheets("good.tif", {"1:A"});
  QFile good(Path("good.tif"));
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray goodBytes = good.readAll();
  Bytes("text.tif", "this is not an image");
  Bytes("truncated.tif", goodBytes.left(goodBytes.size() / 2));
  Bytes("empty.tif", "");
  // A header that declares 30000 x 30000 pixels over a few bytes of data.
  {
    TIFF* tif = TIFFOpen(Path("huge.tif").toLocal8Bit().constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 30000);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30000);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // One strip spans the whole image, yet only 16 bytes are written. The header promises 30000 x
    // 30000 = 900000000 pixels, above the 100000000 the tool's message names.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 30000);
    char data[16] = {};
    TIFFWriteRawStrip(tif, 0, data, sizeof data);
    TIFFClose(tif);
  }
  const QStringList bad{"text.tif", "truncated.tif", "empty.tif", "huge.tif"};
  QStringList args{"--set", "RowCount=5", "--jobs", "2"};
  for (const QString& b : bad) args << Path(b);
  args << Path("good.tif");
  const TRun run = Score(args);
  // Failing files give exit status 1, while every other file is still read. Each bad file gets its
  // own ";zzzz;" line and a message naming it on standard error.
  EXPECT_EQ(run.Exit, 1);
  ASSERT_EQ(run.Lines.size(), 5) << run.Lines.join("\n").toStdString();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(run.Lines[i].startsWith(Path(bad[i]))) << run.Lines[i].toStdString();
    EXPECT_TRUE(run.Lines[i].contains(";zzzz;")) << run.Lines[i].toStdString();
    EXPECT_TRUE(run.Err.contains(bad[i])) << bad[i].toStdString();
  }
  EXPECT_TRUE(run.Lines[3].contains("100000000")) << "the pixel cap is named: " << run.Lines[3].toStdString();
  EXPECT_EQ(run.Lines[4], Path("good.tif") + ";A;;;;");

  // A missing input ends with exit status 2, yet the good file still gets its one line.
  const TRun missing = Score({Path("missing.tif"), Path("good.tif")});
  EXPECT_EQ(missing.Exit, 2);
  EXPECT_TRUE(missing.Err.contains("missing.tif"));
  EXPECT_EQ(missing.Lines.size(), 1);
  EXPECT_EQ(Score({}).Exit, 2);
  EXPECT_EQ(Score({"--jobs", "0", Path("good.tif")}).Exit, 2);
  EXPECT_EQ(Score({"--bogus", Path("good.tif")}).Exit, 2);
}

TEST_F(ScoreTool, OutputIntoACsvFile) {
  Sheets("two.tif", {"1:A", "2:B"});
  const TRun run = Score({"--set", "RowCount=5", "--output", Path("rows.csv"), Path("two.tif")});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  QFile csv(Path("rows.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // Each record is padded with " " fields to 66 and joined by ';'. Records are split by a lone
  // '\r', with none after the last.
  auto record = [](QStringList aFields) {
    while (aFields.size() < 66) aFields << " ";
    return aFields.join(';').toUtf8();
  };
  EXPECT_EQ(csv.readAll(), record({Path("two.tif") + "#1", "A", "", "", "", ""}) + "\r" +
                               record({Path("two.tif") + "#2", "", "B", "", "", ""}));
  // An output path in a folder that does not exist ends with exit status 2.
  EXPECT_EQ(Score({"--output", Path("no/such/folder/rows.xlsx"), Path("two.tif")}).Exit, 2);
}

}  // namespace
