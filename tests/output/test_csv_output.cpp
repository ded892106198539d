// CSV records, checked byte for byte.

#include "csv_output.h"
#include "output_test_util.h"
#include "spreadsheet_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// "a;b; ; ;..." : the fields, then blanks up to 66 fields.
QByteArray Record(const QByteArrayList& aFields) {
  // Padding only appends blanks while there are fewer than 66 fields, so longer lists pass through
  // whole; Record({"a"}) gives "a" then 65 single-space fields, 66 fields and 65 semicolons in
  // all.
  QByteArrayList all = aFields;
  while (all.size() < 66) all << " ";
  return all.join(';');
}

// A field is expected in double quotes only when it holds a semicolon, a double quote, CR or LF,
// with inner quotes doubled; leading blanks, commas and apostrophes stay bare, and an empty field
// stays empty rather than becoming a blank.
TEST(CsvRecordTest, PadsAndQuotesOnlyWhereNeeded) {
  const struct {
    QStringList FLines;
    QByteArray FExpected;
  } cases[] = {
      {{}, Record({})},
      {{"C:/img/DONE/a.TIF", "AB", "", "x"}, Record({"C:/img/DONE/a.TIF", "AB", "", "x"})},
      {{"a;b"}, Record({"\"a;b\""})},
      {{"say \"hi\""}, Record({"\"say \"\"hi\"\"\""})},
      {{"two\r\nlines", "cr\ronly", "lf\nonly"}, Record({"\"two\r\nlines\"", "\"cr\ronly\"", "\"lf\nonly\""})},
      {{" lead", "comma,is fine", "'quote'"}, Record({" lead", "comma,is fine", "'quote'"})},
  };
  // The check is on UTF-8 bytes, and the inputs joined by '|' tell a failing case apart.
  for (const auto& c : cases) EXPECT_EQ(CsvRecord(c.FLines).toUtf8(), c.FExpected) << c.FLines.join('|').toStdString();

  QStringList seventy = Lines(70);
  // With 70 inputs CsvRecord neither pads nor truncates.
  EXPECT_EQ(CsvRecord(seventy).toUtf8(), seventy.join(';').toUtf8()) << "70 lines are not padded";
}

// Each test gets a fresh QTemporaryDir, removed with the fixture, so files never carry over
// between tests.
class CsvFileTest : public ::testing::Test {
 protected:
  QString Path(const QString& aName) const { return FDir.filePath(aName); }
  QTemporaryDir FDir;
};

TEST_F(CsvFileTest, RecordsAreSeparatedByCarriageReturns) {
  const QString path = Path(QStringLiteral("out.csv"));
  // The first append to a path that does not exist writes the record with nothing before it.
  AppendCsvRecord(path, {"p1", "A"});
  EXPECT_EQ(ReadAll(path), Record({"p1", "A"}));
  AppendCsvRecord(path, {"p2"});
  AppendCsvRecord(path, {});
  // A lone carriage return goes before each later record and never after the last, and an empty
  // record still becomes 66 blank fields.
  EXPECT_EQ(ReadAll(path), Record({"p1", "A"}) + "\r" + Record({"p2"}) + "\r" + Record({}));

  const QString empty = Path(QStringLiteral("empty.csv"));
  // The separator depends on whether the file exists, not on its size, so an existing zero-byte
  // file still gets a leading carriage return.
  WriteAll(empty, {});
  AppendCsvRecord(empty, {"first"});
  EXPECT_EQ(ReadAll(empty), "\r" + Record({"first"})) << "an existing empty file gets the separator too";

  const QString batch = Path(QStringLiteral("batch.csv"));
  AppendCsvRecords(batch, {{"a"}, {"b"}});
  EXPECT_EQ(ReadAll(batch), Record({"a"}) + "\r" + Record({"b"}));
}

TEST_F(CsvFileTest, ByteOrderMarkRule) {
  const QByteArray bom("\xEF\xBB\xBF");
  const QString path = Path(QStringLiteral("bom.csv"));
  AppendCsvRecord(path, {"plain"});
  AppendCsvRecord(path, {"ascii"});
  // While every record is ASCII, no byte order mark is written.
  EXPECT_FALSE(ReadAll(path).startsWith(bom));
  // The first non-ASCII record puts the mark at the very front, ahead of the ASCII records already
  // there, and later appends keep the single mark.
  AppendCsvRecord(path, {QStringLiteral("Zoë")});
  EXPECT_EQ(ReadAll(path), bom + Record({"plain"}) + "\r" + Record({"ascii"}) + "\r" + Record({"Zo\xC3\xAB"}));
  AppendCsvRecord(path, {"again"});
  EXPECT_EQ(ReadAll(path), bom + Record({"plain"}) + "\r" + Record({"ascii"}) + "\r" + Record({"Zo\xC3\xAB"}) + "\r" +
                               Record({"again"}));

  const QString fresh = Path(QStringLiteral("fresh.csv"));
  AppendCsvRecord(fresh, {QStringLiteral("ü")});
  EXPECT_EQ(ReadAll(fresh), bom + Record({"\xC3\xBC"}));

  const QString utf16 = Path(QStringLiteral("utf16.csv"));
  // A file that starts with the UTF-16 little-endian mark is continued in that encoding.
  WriteAll(utf16, QByteArray("\xFF\xFE", 2));
  AppendCsvRecord(utf16, {"ok"});
  const QString expected = QStringLiteral("\r") + QString::fromUtf8(Record({"ok"}));
  QByteArray le("\xFF\xFE", 2);
  // Expected bytes are built as the low byte then a zero byte per character, so the separator "\r"
  // becomes 0x0D 0x00; this matches only because every character here is ASCII.
  for (const QChar c : expected) le.append(static_cast<char>(c.unicode() & 0xFF)).append('\0');
  EXPECT_EQ(ReadAll(utf16), le);
}

TEST_F(CsvFileTest, FailedWriteLeavesFileAsItWas) {
  const QString path = Path(QStringLiteral("ro.csv"));
  AppendCsvRecord(path, {"kept"});
  const QByteArray before = ReadAll(path);
  // The read-only file must make the append throw; permissions are restored below so later steps
  // and the directory cleanup can work.
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0444), 0);
  try {
    AppendCsvRecord(path, {"lost?"});
    ADD_FAILURE() << "a read-only file was written";
  } catch (const EOutputError& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unable to write to the CSV file \"") + path)) << e.what();
  }
  EXPECT_EQ(ReadAll(path), before);
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);

  EXPECT_THROW(AppendCsvRecord(Path(QStringLiteral("no/such/folder.csv")), {"x"}), EOutputError);
  const QString roFolder = Path(QStringLiteral("ro"));
  ASSERT_TRUE(QDir().mkpath(roFolder));
  // In a read-only folder the new file cannot be created and must not exist afterwards; 0755 is
  // restored so the directory can be removed.
  ASSERT_EQ(chmod(QFile::encodeName(roFolder).constData(), 0555), 0);
  EXPECT_THROW(AppendCsvRecord(roFolder + QStringLiteral("/new.csv"), {"x"}), EOutputError);
  EXPECT_FALSE(QFile::exists(roFolder + QStringLiteral("/new.csv")));
  ASSERT_EQ(chmod(QFile::encodeName(roFolder).constData(), 0755), 0);

  // A full disk: the record does not fit; the file keeps its old bytes, no half record.
  const int code = RunWithFileSizeLimit(before.size() + 50, [&] {
    try {
      // A 500-byte value cannot fit in 50 bytes past the current size, so the append must throw
      // and the lambda returns true.
      AppendCsvRecord(path, {QString(500, QLatin1Char('z'))});
    } catch (const EOutputError&) {
      return true;
    }
    return false;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll(path), before);
  // 500 U+00E9 characters take 1000 UTF-8 bytes and also make the file need the byte order mark at
  // its front, so the failure comes while the whole file is replaced; the old bytes must still be
  // there.
  const int rewrite = RunWithFileSizeLimit(before.size() + 50, [&] {
    try {
      AppendCsvRecord(path, {QString(500, QChar(0x00E9))});
    } catch (const EOutputError&) {
      return true;
    }
    return false;
  });
  EXPECT_EQ(rewrite, 0);
  EXPECT_EQ(ReadAll(path), before);
  // Only files are counted, so the "ro" folder is not; the one entry is ro.csv, so neither failed
  // run left a temporary file.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

}  // namespace
