// Settings load, summary and exit writes over real files.
#include "settings_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Each %Key% placeholder is replaced by that key's value from the file; keys with no placeholder
// add nothing.
const QString Template = QStringLiteral(
    "Output: %Output%\nImage directory: %ImgPath%\nInput: %Input%\nScanner Interface: %ScannerInf%\n"
    "Column Format: %ColCount%\nRow Count: %RowCount%\n"
    "OMR sensitivity - Registration Marks: %RMThreshold%\nOMR sensitivity - User  Marks: %AMThreshold%");

// The two locales differ in decimal separator, point versus comma, which the number tests depend
// on.
const QLocale Point(QLocale::English, QLocale::UnitedStates);
const QLocale Comma(QLocale::German, QLocale::Germany);

class SettingsTest : public ::testing::Test {
 protected:
  QTemporaryDir FDir;
  // Built through SettingsFilePath, so these tests read and write where the program would.
  QString Name() const { return SettingsFilePath(FDir.path()); }
  void Write(const QByteArray& aBytes) {
    QFile f(Name());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(aBytes);
  }
  QByteArray Read() {
    QFile f(Name());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(SettingsTest, PathIsBesideTheProgram) {
  // With or without a trailing slash, exactly one separator is placed before the file name.
  EXPECT_EQ(SettingsFilePath("/opt/q/"), "/opt/q/VAVIzivSettings.ini");
  EXPECT_EQ(SettingsFilePath("/opt/q"), "/opt/q/VAVIzivSettings.ini");
}

// Both spellings of the section header feed the summary and the typed values the same way.
TEST_F(SettingsTest, LoadsSummaryAndTypedValuesUnderMainOrMAIN) {
  // The same checks run for both header spellings, each with a fresh TSettings.
  for (const char* header : {"[MAIN]", "[Main]"}) {
    Write(QByteArray(header) +
          "\nOutput=Excel spreasheet\nImgPath=/home/u/scans\nInput=Just read the folder\n"
          "ScannerInf=Hide scanner manufacturer\xe2\x80\x99s user interface\nColCount=44\n"
          "RMThreshold=55\nAMThreshold=12\nRowCount=30\nPageWidth=8.25\nPageHeight=14\n");
    TSettings s;
    const QString summary = LoadSettings(TProfileFile(Name()), Template, s, Point);
    EXPECT_EQ(summary,
              "Output: Excel spreasheet\nImage directory: /home/u/scans\nInput: Just read the folder\n"
              "Scanner Interface: Hide scanner manufacturer\u2019s user interface\nColumn Format: 44\n"
              "Row Count: 30\nOMR sensitivity - Registration Marks: 55\nOMR sensitivity - User  Marks: 12")
        << header;
    // iniList holds all ten key=value lines in file order.
    EXPECT_EQ(s.iniList.size(), 10);
    EXPECT_EQ(s.iniList.first(), "Output=Excel spreasheet");
    EXPECT_DOUBLE_EQ(s.FAMThreshold, 12.0);
    EXPECT_DOUBLE_EQ(s.FRMThreshold, 55.0);
    EXPECT_DOUBLE_EQ(s.FPageWidth, 8.25);
    EXPECT_DOUBLE_EQ(s.FPageHeight, 14.0);
    EXPECT_EQ(s.FRowCount, 30);
    EXPECT_EQ(s.FColCount, 44);
    EXPECT_EQ(s.FImgPath, "/home/u/scans");
    EXPECT_EQ(s.Value("input"), "Just read the folder");
  }
}

// The typed field and Value find "rowcount" in any case, but placeholder replacement matches the
// exact case, so %RowCount% stays in the summary.
TEST_F(SettingsTest, LowerCaseKeyIsFoundButItsPlaceholderStays) {
  Write("[MAIN]\nrowcount=25\nOutput=A %Input% B\nInput=x\nUnrelated=zzz\n");
  TSettings s;
  const QString summary = LoadSettings(TProfileFile(Name()), Template, s, Point);
  EXPECT_EQ(s.FRowCount, 25);
  EXPECT_EQ(s.Value("RowCount"), "25");
  EXPECT_TRUE(summary.contains("Row Count: %RowCount%"));
  // Replacement runs in file order: Output's value brings a placeholder that Input then fills.
  EXPECT_TRUE(summary.startsWith("Output: A x B\n"));
  EXPECT_FALSE(summary.contains("zzz"));
}

// With no file, the summary is the template unchanged, the old list is cleared, and fields set
// beforehand, such as RowCount 7, return to TSettings defaults.
TEST_F(SettingsTest, MissingFileGivesDefaultsAndPlaceholders) {
  TSettings s;
  s.FRowCount = 7;
  s.iniList << "Stale=1";
  EXPECT_EQ(LoadSettings(TProfileFile(Name()), Template, s, Point), Template);
  EXPECT_TRUE(s.iniList.isEmpty());
  const TSettings d;
  EXPECT_EQ(s.FRowCount, d.FRowCount);
  EXPECT_EQ(s.FColCount, 15);
  EXPECT_DOUBLE_EQ(s.FPageHeight, 11.0);
  EXPECT_TRUE(s.FImgPath.isEmpty());
}

// The locale decides the decimal separator. The wrong separator, group separators, empty text,
// non-numbers, infinity, NaN and overflow all give the default; outer blanks and exponents are
// accepted.
TEST(SettingsNumbers, ReadingRules) {
  struct Case { const char* text; const QLocale* locale; double expected; };
  const Case floats[] = {
      {"8.5", &Point, 8.5},   {"8,5", &Comma, 8.5},  {"8.5", &Comma, 1.0}, {"8,5", &Point, 1.0},
      {"1.234", &Comma, 1.0}, {"", &Point, 1.0},     {"abc", &Point, 1.0}, {"-2", &Point, -2.0},
      {"1e3", &Point, 1000},  {"inf", &Point, 1.0},  {"nan", &Point, 1.0}, {"1e999", &Point, 1.0},
      {" 12 ", &Point, 12},   {".5", &Point, 0.5},   {"1,000.5", &Point, 1.0}};
  for (const Case& c : floats)
    EXPECT_DOUBLE_EQ(StrToFloatDef(c.text, 1.0, *c.locale), c.expected) << c.text;

  struct IntCase { const char* text; int expected; };
  // Integers are read as decimal or 0x hex in either case, and "07" reads as decimal 7. Fractions,
  // bare or bad hex, and anything beyond the int range, such as 0x100000000, give the default.
  const IntCase ints[] = {{"30", 30},        {"-5", -5},       {"0x1F", 31},  {"0X1f", 31},
                          {"0x", -1},        {"0xZZ", -1},     {"12.5", -1},  {"", -1},
                          {"abc", -1},       {"99999999999", -1}, {"0x7FFFFFFF", 2147483647},
                          {"0x100000000", -1}, {"07", 7},       {"x1", -1}};
  for (const IntCase& c : ints) EXPECT_EQ(StrToIntDef(c.text, -1), c.expected) << c.text;

  // Output uses the locale's separator and the shortest form: 11.0 gives "11", and 0.1 + 0.2 gives
  // "0.3".
  EXPECT_EQ(FloatToStr(8.5, Point), "8.5");
  EXPECT_EQ(FloatToStr(11.0, Point), "11");
  EXPECT_EQ(FloatToStr(8.5, Comma), "8,5");
  EXPECT_EQ(FloatToStr(0.1 + 0.2, Point), "0.3");
}

TEST_F(SettingsTest, DecimalCommaReadsPointAsDefault) {
  // Under the comma locale "8.5" is not a number, so PageWidth takes its default, which happens to
  // be 8.5 as well.
  Write("[MAIN]\nPageWidth=8.5\nPageHeight=12,5\nAMThreshold=7,5\n");
  TSettings s;
  LoadSettings(TProfileFile(Name()), Template, s, Comma);
  EXPECT_DOUBLE_EQ(s.FPageWidth, 8.5);  // the default, not 85
  EXPECT_DOUBLE_EQ(s.FPageHeight, 12.5);
  EXPECT_DOUBLE_EQ(s.FAMThreshold, 7.5);
}

// The first run: the wizard's eight keys, then the exit adds the page size and rewrites the
// rest in place; an empty ColCount comes back as 15.
TEST_F(SettingsTest, ExitWritesAfterWizard) {
  Write("[MAIN]\nOutput=Excel spreasheet\nImgPath=/data/in\nInput=Just read the folder\n"
        "ScannerInf=x\nColCount=\nRMThreshold=60\nAMThreshold=15\nRowCount=30\n");
  TSettings s;
  const QString summary = LoadSettings(TProfileFile(Name()), Template, s, Point);
  EXPECT_TRUE(summary.contains("Column Format: \n"));
  TProfileFile ini(Name());
  SaveExitSettings(ini, s, Point);
  EXPECT_EQ(Read(),
            QByteArray("[MAIN]\nOutput=Excel spreasheet\nImgPath=/data/in\nInput=Just read the folder\n"
                       "ScannerInf=x\nColCount=15\nRMThreshold=60\nAMThreshold=15\nRowCount=30\n"
                       "PageWidth=8.5\nPageHeight=11\n"));

  // With no file at all the exit creates the section under "Main".
  QFile::remove(Name());
  TSettings d;
  d.FPageWidth = 8.25;
  // Without a file the section is created as "Main", with the five keys in this order; the comma
  // locale writes 8.25 as "8,25".
  SaveExitSettings(ini, d, Comma);
  EXPECT_EQ(Read(), QByteArray("[Main]\nPageWidth=8,25\nPageHeight=11\nRowCount=60\nColCount=15\nImgPath=\n"));
}

// Whatever lies in the file, the program starts with what it can read and the defaults.
TEST_F(SettingsTest, BadFilesGiveDefaults) {
  QByteArray binary(4096, '\0');
  for (char& c : binary) c = static_cast<char>(QRandomGenerator::global()->generate() & 0xFF);
  QByteArray huge;
  huge.reserve(10 * 1024 * 1024 + 64);
  huge += "[MAIN]\nRowCount=33\n";
  while (huge.size() < 10 * 1024 * 1024) huge += "Filler=0123456789012345678901234567890123456789\n";
  // The cases are random bytes, an unclosed header, malformed lines, embedded NULs and UTF-16 with
  // a byte-order mark; each must leave ColCount 15 and PageWidth 8.5.
  const QByteArray cases[] = {
      "", binary, "[MAIN\nRowCount=33\n", "[MAIN]\n=33\nRowCount\n[\n]\n==\nRowCount=0xGG\nColCount=4 4\n",
      QByteArray("[MAIN]\nRowCount=3\0\0\n", 16), "\xff\xfe[\0M\0A\0I\0N\0]\0"};
  for (const QByteArray& bytes : cases) {
    Write(bytes);
    TSettings s;
    LoadSettings(TProfileFile(Name()), Template, s, Point);
    EXPECT_EQ(s.FColCount, 15);
    EXPECT_DOUBLE_EQ(s.FPageWidth, 8.5);
  }
  // A file of about 10 MiB is read to the end: RowCount is found and more than 1000 lines are
  // listed.
  Write(huge);
  TSettings s;
  LoadSettings(TProfileFile(Name()), Template, s, Point);
  EXPECT_EQ(s.FRowCount, 33);
  EXPECT_GT(s.iniList.size(), 1000);

  // Unreadable: the defaults.
  Write("[MAIN]\nRowCount=33\n");
  // Mode 0 does not stop root from reading, so the defaults are checked only for other users; the
  // mode is restored afterwards.
  ASSERT_EQ(::chmod(QFile::encodeName(Name()).constData(), 0), 0);
  if (::geteuid() != 0) {
    TSettings u;
    LoadSettings(TProfileFile(Name()), Template, u, Point);
    EXPECT_EQ(u.FRowCount, 60);
  }
  ::chmod(QFile::encodeName(Name()).constData(), 0644);
}

}  // namespace
