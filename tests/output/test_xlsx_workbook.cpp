// The built-in workbook backend, read back by openpyxl.

#include "batch_output.h"
#include "output_test_util.h"
#include "workbook_lock.h"
#include "xlsx_workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

class XlsxWorkbookTest : public ::testing::Test {
 protected:
  QString Path(const QString& aName) const { return FDir.filePath(aName); }

  // Writes one result row the way the row writer does: lines, then blanks up to column 66.
  static void WriteRow(TXlsxWorkbook& aBook, int aRow, const QStringList& aLines) {
    // Columns are 1-based and padding stops at column 66, BN; CommitRow then saves the file.
    for (int i = 0; i < aLines.size(); ++i) aBook.SetValue(aRow, i + 1, aLines.at(i));
    for (int c = aLines.size() + 1; c <= 66; ++c) aBook.SetValue(aRow, c, QStringLiteral(" "));
    aBook.CommitRow();
  }

  QTemporaryDir FDir;
};

// The dump maps "cells" to sheet names, and each sheet to an object keyed by cell references such
// as "A1".
QJsonObject Cells(const QJsonObject& aDump, const QString& aSheet) {
  return aDump[QStringLiteral("cells")].toObject()[aSheet].toObject();
}

TEST(ColumnNameTest, NamesColumnsPastZ) {
  // Names are bijective base 26: 27 = 1*26+1 gives AA, 66 = 2*26+14 gives BN, 702 = 26*26+26 gives
  // ZZ, and 703 rolls over to AAA.
  EXPECT_EQ(ColumnName(1), "A");
  EXPECT_EQ(ColumnName(26), "Z");
  EXPECT_EQ(ColumnName(27), "AA");
  EXPECT_EQ(ColumnName(66), "BN");
  EXPECT_EQ(ColumnName(702), "ZZ");
  EXPECT_EQ(ColumnName(703), "AAA");
}

TEST_F(XlsxWorkbookTest, RowLandsOnFirstSheetAndLeavesTheRestAlone) {
  const QString path = Path(QStringLiteral("basic.xlsx"));
  // The "basic" fixture's first sheet, "Results", already has a styled B2, a formula in D5 and a
  // value in BP3, and there is a second sheet "Other".
  MakeFixture(QStringLiteral("basic"), path);
  TXlsxWorkbook book;
  book.Open(path);
  book.Unprotect();
  WriteRow(book, 1, Lines(10));
  WriteRow(book, 3, {QStringLiteral("third")});

  const QJsonObject dump = DumpWorkbook(path);
  const QJsonObject cells = Cells(dump, QStringLiteral("Results"));
  for (int c = 1; c <= 10; ++c)
    EXPECT_EQ(cells[QString::fromStdString(ColumnName(c)) + "1"].toString(), QStringLiteral("L%1").arg(c)) << c;
  for (int c = 11; c <= 66; ++c) EXPECT_EQ(cells[QString::fromStdString(ColumnName(c)) + "1"].toString(), " ") << c;
  // Nothing is written past column 66.
  EXPECT_FALSE(cells.contains(QStringLiteral("BO1")));
  EXPECT_EQ(cells[QStringLiteral("A3")].toString(), "third");
  EXPECT_EQ(cells[QStringLiteral("BN3")].toString(), " ");
  // Untouched: the cell beyond BN, the styled cell, the formula, the other sheet.
  EXPECT_EQ(cells[QStringLiteral("BP3")].toString(), "beyond BN");
  EXPECT_EQ(cells[QStringLiteral("B2")].toString(), "styled");
  EXPECT_EQ(cells[QStringLiteral("D5")].toString(), "=1+1");
  const QJsonObject styles = dump[QStringLiteral("styles")].toObject()[QStringLiteral("Results")].toObject();
  EXPECT_EQ(styles[QStringLiteral("B2")].toArray()[2].toString(), "00FFFF00");
  // Overwriting a cell's value keeps its existing style entry.
  EXPECT_TRUE(styles[QStringLiteral("C1")].toArray()[0].toBool()) << "an overwritten cell keeps its style";
  const QJsonObject other = Cells(dump, QStringLiteral("Other"));
  EXPECT_EQ(other[QStringLiteral("A1")].toString(), "keep me");
  EXPECT_EQ(other[QStringLiteral("B7")].toDouble(), 3.5);
  EXPECT_TRUE(dump[QStringLiteral("styles")].toObject()[QStringLiteral("Other")].toObject()[QStringLiteral("A1")].toArray()[1].toBool());
  // The dimension covers every cell, A1 to BP5 here, and the dump reports the rows and cells as
  // ordered.
  EXPECT_EQ(dump[QStringLiteral("dimension")].toString(), "A1:BP5");
  EXPECT_TRUE(dump[QStringLiteral("ordered")].toBool());
}

TEST_F(XlsxWorkbookTest, TextIsWrittenAsTextAndEmptyClears) {
  const QString path = Path(QStringLiteral("text.xlsx"));
  MakeFixture(QStringLiteral("basic"), path);
  TXlsxWorkbook book;
  book.Open(path);
  // These values could be reinterpreted: formula text, blanks, separators, a newline, leading
  // zeros, non-ASCII, a control character, text shaped like an escape, and an empty string.
  const QStringList lines = {QStringLiteral("=SUM(C1:C3)"), QStringLiteral("  two  blanks "), QStringLiteral("a;b\"c"),
                             QStringLiteral("line\nbreak"), QStringLiteral("0042"), QStringLiteral("Zoë ✓"),
                             QStringLiteral("bell\x07"), QStringLiteral("_x0041_"), QString()};
  for (int i = 0; i < lines.size(); ++i) book.SetValue(1, i + 1, lines.at(i));
  // B2 is on row 2, and one CommitRow applies it together with row 1.
  book.SetValue(2, 2, QString());  // the styled cell: cleared, style kept
  book.CommitRow();

  const QJsonObject dump = DumpWorkbook(path);
  const QJsonObject cells = Cells(dump, QStringLiteral("Results"));
  const QJsonObject types = dump[QStringLiteral("types")].toObject()[QStringLiteral("Results")].toObject();
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "=SUM(C1:C3)");
  // Stored with the string type "s", so it is not evaluated.
  EXPECT_EQ(types[QStringLiteral("A1")].toString(), "s") << "never a formula";
  EXPECT_EQ(cells[QStringLiteral("B1")].toString(), "  two  blanks ");
  EXPECT_EQ(cells[QStringLiteral("C1")].toString(), "a;b\"c");
  EXPECT_EQ(types[QStringLiteral("C1")].toString(), "s");
  EXPECT_EQ(cells[QStringLiteral("D1")].toString(), "line\nbreak");
  EXPECT_EQ(cells[QStringLiteral("E1")].toString(), "0042");
  EXPECT_EQ(cells[QStringLiteral("F1")].toString(), QStringLiteral("Zoë ✓"));
  // Characters that XML cannot carry use the workbook format's own escape, which spreadsheet
  // programs decode; openpyxl shows the escape as it is stored.
  EXPECT_EQ(cells[QStringLiteral("G1")].toString(), "bell_x0007_");
  // A literal "_x0041_" gets its leading underscore escaped as _x005F_, so it is not read as an
  // escape.
  EXPECT_EQ(cells[QStringLiteral("H1")].toString(), "_x005F_x0041_");
  // An empty value removes the cell instead of storing an empty string; B2 loses its value but
  // keeps its style.
  EXPECT_FALSE(cells.contains(QStringLiteral("I1"))) << "the empty line clears the old value";
  EXPECT_FALSE(cells.contains(QStringLiteral("B2")));
  EXPECT_EQ(dump[QStringLiteral("styles")].toObject()[QStringLiteral("Results")].toObject()[QStringLiteral("B2")].toArray()[2].toString(),
            "00FFFF00");
}

TEST_F(XlsxWorkbookTest, FirstSheetFollowsWorkbookOrder) {
  const QString path = Path(QStringLiteral("order.xlsx"));
  MakeFixture(QStringLiteral("first_not_sheet1"), path);
  TXlsxWorkbook book;
  book.Open(path);
  // SheetPart is the archive entry the book writes to, chosen by workbook order rather than by the
  // name sheet1.xml.
  EXPECT_NE(book.SheetPart(), "xl/worksheets/sheet1.xml");
  WriteRow(book, 2, {QStringLiteral("here")});
  const QJsonObject dump = DumpWorkbook(path);
  EXPECT_EQ(dump[QStringLiteral("sheets")].toArray()[0].toString(), "First");
  EXPECT_EQ(Cells(dump, QStringLiteral("First"))[QStringLiteral("A2")].toString(), "here");
  EXPECT_EQ(Cells(dump, QStringLiteral("First"))[QStringLiteral("A1")].toString(), "first sheet");
  // The second sheet keeps its single cell.
  EXPECT_EQ(Cells(dump, QStringLiteral("Second")).size(), 1);
}

TEST_F(XlsxWorkbookTest, UnprotectRemovesProtectionWithoutPassword) {
  const QString path = Path(QStringLiteral("prot.xlsx"));
  MakeFixture(QStringLiteral("protected"), path);
  TXlsxWorkbook book;
  book.Open(path);
  // Protection without a password is removed.
  book.Unprotect();
  WriteRow(book, 1, {QStringLiteral("x")});
  const QJsonObject dump = DumpWorkbook(path);
  EXPECT_FALSE(dump[QStringLiteral("protected")].toObject()[QStringLiteral("Sheet")].toBool());
  EXPECT_EQ(Cells(dump, QStringLiteral("Sheet"))[QStringLiteral("A1")].toString(), "x");
}

TEST_F(XlsxWorkbookTest, PasswordProtectionIsRefusedAndFileKept) {
  const QString path = Path(QStringLiteral("pw.xlsx"));
  MakeFixture(QStringLiteral("protected"), path, QStringLiteral("secret"));
  const QByteArray before = ReadAll(path);
  TXlsxWorkbook book;
  book.Open(path);
  try {
    book.Unprotect();
    FAIL() << "a password-protected sheet was unprotected";
  } catch (const EOutputError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("protected with a password"))) << e.what();
    // The refusal names the path, and the file's bytes stay the same.
    EXPECT_TRUE(e.Message().contains(path));
  }
  EXPECT_EQ(ReadAll(path), before);
}

TEST_F(XlsxWorkbookTest, MacrosStayByteForByteAndCalcChainGoesWithOverwrittenFormula) {
  const QString xlsm = Path(QStringLiteral("macro.xlsm"));
  MakeFixture(QStringLiteral("vba"), xlsm);
  // EntryHash gives "missing" for an absent entry, so this assert shows that the macro part
  // exists.
  const QString vbaHash = EntryHash(xlsm, QStringLiteral("xl/vbaProject.bin"));
  ASSERT_NE(vbaHash, "missing");
  {
    // The scope closes the book before the check; the macro part must hash the same after two
    // saved rows.
    TXlsxWorkbook book;
    book.Open(xlsm);
    WriteRow(book, 1, Lines(3));
    WriteRow(book, 2, Lines(3));
  }
  EXPECT_EQ(EntryHash(xlsm, QStringLiteral("xl/vbaProject.bin")), vbaHash);
  EXPECT_EQ(Cells(DumpWorkbook(xlsm), QStringLiteral("Sheet"))[QStringLiteral("C2")].toString(), "L3");

  const QString calc = Path(QStringLiteral("calc.xlsx"));
  MakeFixture(QStringLiteral("calcchain"), calc);
  {
    // Writing beside the formulas keeps the calculation chain.
    TXlsxWorkbook book;
    book.Open(calc);
    // Writing A5, away from the formulas, keeps calcChain.xml.
    book.SetValue(5, 1, QStringLiteral("beside"));
    book.CommitRow();
  }
  EXPECT_NE(EntryHash(calc, QStringLiteral("xl/calcChain.xml")), "missing");
  {
    TXlsxWorkbook book;
    book.Open(calc);
    // Overwriting A1 drops calcChain.xml.
    book.SetValue(1, 1, QStringLiteral("over the formula"));
    book.CommitRow();
  }
  EXPECT_EQ(EntryHash(calc, QStringLiteral("xl/calcChain.xml")), "missing");
  int err = 0;
  // The saved archive is opened read-only with libzip to check that neither the content types nor
  // the workbook relationships still refer to the chain.
  zip_t* z = zip_open(QFile::encodeName(calc).constData(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  const auto entryText = [&](const char* aName) {
    zip_stat_t st;
    zip_stat(z, aName, 0, &st);
    QByteArray data(static_cast<qsizetype>(st.size), '\0');
    zip_file_t* f = zip_fopen(z, aName, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    return data;
  };
  EXPECT_FALSE(entryText("[Content_Types].xml").contains("calcChain"));
  EXPECT_FALSE(entryText("xl/_rels/workbook.xml.rels").contains("calcChain"));
  // zip_discard closes the archive without writing anything back.
  zip_discard(z);
  const QJsonObject cells = Cells(DumpWorkbook(calc), QStringLiteral("Sheet"));
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "over the formula");
  EXPECT_EQ(cells[QStringLiteral("B1")].toString(), "=A1+1");
}

TEST_F(XlsxWorkbookTest, SharedWorkbookIsTakenIntoExclusiveUse) {
  const QString path = Path(QStringLiteral("shared.xlsx"));
  MakeFixture(QStringLiteral("shared"), path);
  TXlsxWorkbook book;
  book.Open(path);
  // The "shared" fixture is set for shared editing, and ExclusiveAccess turns that off for this
  // book.
  ASSERT_TRUE(book.MultiUserEditing());
  book.ExclusiveAccess();
  EXPECT_FALSE(book.MultiUserEditing());
  WriteRow(book, 1, {QStringLiteral("alone")});
  // After the save, the revision headers and user names parts are gone, and a fresh open sees the
  // workbook as not shared.
  EXPECT_EQ(EntryHash(path, QStringLiteral("xl/revisions/revisionHeaders.xml")), "missing");
  EXPECT_EQ(EntryHash(path, QStringLiteral("xl/usernames.xml")), "missing");
  EXPECT_EQ(Cells(DumpWorkbook(path), QStringLiteral("Sheet"))[QStringLiteral("A1")].toString(), "alone");
  TXlsxWorkbook again;
  again.Open(path);
  EXPECT_FALSE(again.MultiUserEditing());
}

TEST_F(XlsxWorkbookTest, LargeWorkbookKeepsItsRows) {
  const QString path = Path(QStringLiteral("big.xlsx"));
  // "2000:4" makes 2000 rows of 4 cells, each holding "r<row>c<column>".
  MakeFixture(QStringLiteral("rows"), path, QStringLiteral("2000:4"));
  TXlsxWorkbook book;
  book.Open(path);
  WriteRow(book, 1000, {QStringLiteral("middle")});
  WriteRow(book, 2001, {QStringLiteral("end")});
  const QJsonObject dump =
      QJsonDocument::fromJson(RunXlsxTool({QStringLiteral("dump-rows"), path, QStringLiteral("1,1999,1000,2001")}).toUtf8()).object();
  const QJsonObject cells = Cells(dump, QStringLiteral("Data"));
  // 8000 fixture cells, plus 62 new ones when row 1000 is padded from 4 to 66 columns, plus 66 for
  // the new row 2001, make 8128.
  EXPECT_EQ(dump[QStringLiteral("count")].toInt(), 2000 * 4 + (66 - 4) + 66);
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "r1c1");
  EXPECT_EQ(cells[QStringLiteral("D1999")].toString(), "r1999c4");
  EXPECT_EQ(cells[QStringLiteral("A1000")].toString(), "middle");
  EXPECT_EQ(cells[QStringLiteral("B1000")].toString(), " ");
  EXPECT_EQ(cells[QStringLiteral("A2001")].toString(), "end");
  EXPECT_EQ(dump[QStringLiteral("dimension")].toString(), "A1:BN2001");
  EXPECT_TRUE(dump[QStringLiteral("ordered")].toBool());
}

TEST_F(XlsxWorkbookTest, ChangesMadeByAnotherProgramAreKept) {
  const QString path = Path(QStringLiteral("shared_use.xlsx"));
  MakeFixture(QStringLiteral("basic"), path);
  TXlsxWorkbook book;
  book.Open(path);
  WriteRow(book, 1, {QStringLiteral("first")});
  // Another program saves the workbook between two rows.
  MakeFixture(QStringLiteral("protected"), path);
  WriteRow(book, 2, {QStringLiteral("second")});
  const QJsonObject cells = Cells(DumpWorkbook(path), QStringLiteral("Sheet"));
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "locked");
  EXPECT_EQ(cells[QStringLiteral("A2")].toString(), "second");
}

TEST_F(XlsxWorkbookTest, SymbolicLinkIsFollowed) {
  const QString target = Path(QStringLiteral("real.xlsx"));
  const QString link = Path(QStringLiteral("link.xlsx"));
  MakeFixture(QStringLiteral("basic"), target);
  // The workbook is opened through a symbolic link.
  ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  TXlsxWorkbook book;
  book.Open(link);
  WriteRow(book, 1, {QStringLiteral("via link")});
  // Saving goes to the target and leaves the link itself a link.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Cells(DumpWorkbook(target), QStringLiteral("Results"))[QStringLiteral("A1")].toString(), "via link");
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST_F(XlsxWorkbookTest, BadFilesAreRefusedWithClearMessages) {
  const QString notZip = Path(QStringLiteral("text.xlsx"));
  WriteAll(notZip, "just some text, not a workbook\n");
  const QString plainZip = Path(QStringLiteral("plain.xlsx"));
  {
    int err = 0;
    // A valid zip archive whose only entry is a text file.
    zip_t* z = zip_open(QFile::encodeName(plainZip).constData(), ZIP_CREATE, &err);
    static const char KText[] = "hello";
    zip_file_add(z, "readme.txt", zip_source_buffer(z, KText, 5, 0), 0);
    zip_close(z);
  }
  const QString broken = Path(QStringLiteral("broken.xlsx"));
  MakeFixture(QStringLiteral("basic"), broken);
  {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(broken).constData(), 0, &err);
    // The sheet XML is replaced by an unterminated fragment, so the archive opens but its sheet
    // cannot be parsed.
    static const char KBad[] = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"";
    zip_file_replace(z, zip_name_locate(z, "xl/worksheets/sheet1.xml", 0), zip_source_buffer(z, KBad, sizeof KBad - 1, 0), 0);
    zip_close(z);
  }
  const QString xls = Path(QStringLiteral("old.xls"));
  // The .xls file and the .xlsx file get the same leading bytes padded with zeros to 512 bytes;
  // only the extension differs, and each gets its own advice.
  WriteAll(xls, QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0'));
  const QString olePretending = Path(QStringLiteral("old-renamed.xlsx"));
  WriteAll(olePretending, QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0'));

  const struct {
    QString FPath;
    QString FExpected;
  } cases[] = {
      {notZip, QStringLiteral("is not a workbook")},
      {plainZip, QStringLiteral("is not a workbook")},
      {broken, QStringLiteral("is damaged")},
      {xls, QStringLiteral("save it as an Excel Workbook (.xlsx) or an Excel Macro-Enabled Workbook (.xlsm)")},
      {olePretending, QStringLiteral("or choose CSV output instead")},
      {Path(QStringLiteral("missing.xlsx")), QStringLiteral("does not exist")},
  };
  // Each bad file must be refused with the expected phrase and the path in the message, and the
  // bytes read before and after must match.
  for (const auto& c : cases) {
    const QByteArray before = ReadAll(c.FPath);
    TXlsxWorkbook book;
    try {
      book.Open(c.FPath);
      ADD_FAILURE() << c.FPath.toStdString() << " was opened";
    } catch (const EOutputError& e) {
      EXPECT_TRUE(e.Message().contains(c.FExpected)) << e.what();
      EXPECT_TRUE(e.Message().contains(c.FPath)) << e.what();
    }
    EXPECT_EQ(ReadAll(c.FPath), before);
  }
}

TEST_F(XlsxWorkbookTest, ReadOnlyFileOrFolderLeavesWorkbookAsItWas) {
  const QString sub = Path(QStringLiteral("sub"));
  ASSERT_TRUE(QDir().mkpath(sub));
  const QString path = sub + QStringLiteral("/ro.xlsx");
  MakeFixture(QStringLiteral("basic"), path);
  const QByteArray before = ReadAll(path);
  const QByteArray native = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(sub);
  TXlsxWorkbook book;
  book.Open(path);

  // With the file read-only the commit fails with a message mentioning read-only, and the file is
  // unchanged.
  ASSERT_EQ(chmod(native.constData(), 0444), 0);
  book.SetValue(1, 1, QStringLiteral("nope"));
  EXPECT_THROW(
      try { book.CommitRow(); } catch (const EOutputError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("read-only"))) << e.what();
        throw;
      },
      EOutputError);
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_EQ(chmod(native.constData(), 0644), 0);

  // With the file writable but its folder read-only, the save still fails and the file is
  // unchanged.
  ASSERT_EQ(chmod(folder.constData(), 0555), 0);
  book.SetValue(1, 1, QStringLiteral("nope"));
  EXPECT_THROW(book.CommitRow(), EOutputError);
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_EQ(chmod(folder.constData(), 0755), 0);

  // Once the problem is gone the same row goes in.
  WriteRow(book, 1, {QStringLiteral("now")});
  // The same book object, used again after both failures, now saves the row.
  EXPECT_EQ(Cells(DumpWorkbook(path), QStringLiteral("Results"))[QStringLiteral("A1")].toString(), "now");
}

TEST_F(XlsxWorkbookTest, FullDiskLeavesWorkbookAsItWas) {
  const QString path = Path(QStringLiteral("full.xlsx"));
  // "300" makes a workbook of 300 rows.
  MakeFixture(QStringLiteral("rows"), path, QStringLiteral("300"));
  const QByteArray before = ReadAll(path);
  // The new file cannot grow past a third of the old one.
  const int code = RunWithFileSizeLimit(before.size() / 3, [&] {
    // The limit is a third of the existing file, so the new file cannot be completed; the lambda
    // succeeds only if the error says the workbook could not be saved and is unchanged.
    TXlsxWorkbook book;
    book.Open(path);
    // Row 301 adds 66 values, so the file grows.
    for (int c = 1; c <= 66; ++c) book.SetValue(301, c, QStringLiteral("more data %1").arg(c));
    try {
      book.CommitRow();
    } catch (const EOutputError& e) {
      return e.Message().contains(QStringLiteral("could not be saved")) && e.Message().contains(QStringLiteral("unchanged"));
    }
    return false;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll(path), before);
  // Only full.xlsx remains, so the partial file was removed.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(XlsxWorkbookTest, LockFileOfAnotherHostMakesTheWorkbookBusy) {
  const QString path = Path(QStringLiteral("busy.xlsx"));
  MakeFixture(QStringLiteral("basic"), path);
  const QByteArray before = ReadAll(path);
  const QString lock = Path(QStringLiteral(".~lock.busy.xlsx#"));
  WriteAll(lock, "Ada Lovelace,ada,calc-host-elsewhere,16.12.2026 21:00,file:///home/ada/.config/libreoffice/4;");
  TXlsxWorkbook book;
  book.Open(path);
  book.SetValue(1, 1, QStringLiteral("wait"));
  try {
    book.CommitRow();
    FAIL() << "a held workbook was written";
  } catch (const EWorkbookBusy& e) {
    // The holder is the lock's first field and its host joined by " on ".
    EXPECT_EQ(e.Holder(), "Ada Lovelace on calc-host-elsewhere");
    EXPECT_TRUE(e.Message().contains(path));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Ada Lovelace")));
  }
  EXPECT_EQ(ReadAll(path), before);

  // The same lock naming this host, with no spreadsheet program running here, is stale.
  WriteAll(lock, ("Ada Lovelace,ada," + LocalHostName() + ",16.12.2026 21:00,file:///x;").toUtf8());
  const auto found = FindWorkbookLock(path);
  ASSERT_TRUE(found.has_value());
  if (!found->FStale) GTEST_SKIP() << "a spreadsheet program runs on this host";
  // A stale lock does not block the write.
  WriteRow(book, 1, {QStringLiteral("written")});
  EXPECT_EQ(Cells(DumpWorkbook(path), QStringLiteral("Results"))[QStringLiteral("A1")].toString(), "written");
}

TEST_F(XlsxWorkbookTest, OwnerFileNamesItsHolder) {
  const QString path = Path(QStringLiteral("owned.xlsx"));
  MakeFixture(QStringLiteral("basic"), path);
  // The owner file is 165 bytes, a length byte (5 here), the name, then blanks; FindWorkbookLock
  // takes the holder from those 5 bytes.
  QByteArray owner(165, ' ');
  owner[0] = 5;
  owner.replace(1, 5, "Grace");
  WriteAll(Path(QStringLiteral("~$owned.xlsx")), owner);
  const auto lock = FindWorkbookLock(path);
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(lock->FHolder, "Grace");
}

TEST_F(XlsxWorkbookTest, BatchOutputCreatesWorkbookAndSavesInGroups) {
  const QString path = Path(QStringLiteral("batch.xlsx"));
  // Rows are saved in groups of 100, so after 250 rows only 200 are on disk.
  TBatchOutput out(path, 100);
  for (int r = 1; r <= 250; ++r) out.AddRow({QStringLiteral("page%1").arg(r), QStringLiteral("A")});
  EXPECT_EQ(out.RowsSaved(), 200);
  const auto dumpRows = [&] {
    return QJsonDocument::fromJson(RunXlsxTool({QStringLiteral("dump-rows"), path, QStringLiteral("1,250")}).toUtf8()).object();
  };
  // Each saved row is padded to 66 cells, so 200 rows give 13200 cells.
  EXPECT_EQ(dumpRows()[QStringLiteral("count")].toInt(), 200 * 66);
  // Finish saves the remaining 50 rows.
  out.Finish();
  EXPECT_EQ(out.RowsSaved(), 250);
  const QJsonObject dump = dumpRows();
  EXPECT_EQ(dump[QStringLiteral("count")].toInt(), 250 * 66);
  // The workbook created by TBatchOutput names its sheet "Sheet1".
  const QJsonObject cells = Cells(dump, QStringLiteral("Sheet1"));
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "page1");
  EXPECT_EQ(cells[QStringLiteral("B250")].toString(), "A");
  EXPECT_EQ(cells[QStringLiteral("BN250")].toString(), " ");
  EXPECT_TRUE(dump[QStringLiteral("ordered")].toBool());
}

// Workbooks saved by LibreOffice, when it is installed.
TEST_F(XlsxWorkbookTest, WorkbookMadeByLibreOffice) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  // Skipped when no soffice executable is found on the path.
  if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  const QString csv = Path(QStringLiteral("lo.csv"));
  WriteAll(csv, "a,b\n1,2\n");
  QProcess p;
  // A small CSV is converted to xlsx headlessly, with up to 120 seconds for the converter to
  // finish.
  p.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                    QStringLiteral("--outdir"), FDir.path(), csv});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString path = Path(QStringLiteral("lo.xlsx"));
  ASSERT_TRUE(QFileInfo::exists(path));
  TXlsxWorkbook book;
  book.Open(path);
  WriteRow(book, 3, {QStringLiteral("after LibreOffice")});
  const QJsonObject dump = DumpWorkbook(path);
  // The first sheet's name is taken from the dump because the converter chooses it.
  const QJsonObject cells = Cells(dump, dump[QStringLiteral("sheets")].toArray()[0].toString());
  EXPECT_EQ(cells[QStringLiteral("A3")].toString(), "after LibreOffice");
  // The converter's A1 value stays beside the new row 3.
  EXPECT_EQ(cells[QStringLiteral("A1")].toString(), "a");
}

}  // namespace
