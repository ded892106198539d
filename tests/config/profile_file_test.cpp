// The profile file against real files in a temporary folder.
#include "profile_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadBytes(const QString& aName) {
  QFile f(aName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteBytes(const QString& aName, const QByteArray& aBytes) {
  QFile f(aName);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(aBytes);
}

// Runs aCheck in this process, or as root in a child that has become "nobody". Returns the
// check's complaint, empty when it passed.
std::string RunUnprivileged(const std::function<std::string()>& aCheck) {
  // When not root, permissions already bind this process, so the check runs in place. As root, a
  // forked child runs it and sends its complaint back through the pipe.
  if (::geteuid() != 0) return aCheck();
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    std::string complaint = "cannot become nobody";
    // The group is changed before the user, because after setuid the process may no longer change
    // its group. If either call fails, the child reports that instead of running the check as
    // root.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) complaint = aCheck();
    if (::write(pipeFd[1], complaint.data(), complaint.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(pipeFd[1]);
  std::string complaint;
  char buf[256];
  // Reads until end of file. That arrives once the child has exited, because the parent closed its
  // own write end first.
  for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) complaint.append(buf, n);
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return complaint;
}

// A read-only file, then a read-only folder: every write is refused with the message and
// the file stays as it was. The folder is restored before returning.
std::string CheckRefusals(const QString& aDir, const QString& aName) {
  // Each refused write must raise EProfileError with exactly this text; any other outcome is added
  // to the complaint.
  const std::string expected = "Unable to write to " + aName.toStdString();
  TProfileFile ini(aName);
  std::string complaint;
  ::chmod(QFile::encodeName(aName).constData(), 0444);
  try {
    ini.WriteString("MAIN", "RowCount", "60");
    complaint += "read-only file written; ";
  } catch (const EProfileError& e) {
    if (e.what() != expected) complaint += std::string("message: ") + e.what() + "; ";
  }
  ::chmod(QFile::encodeName(aName).constData(), 0644);
  ::chmod(QFile::encodeName(aDir).constData(), 0555);
  try {
    ini.WriteString("MAIN", "RowCount", "60");
    complaint += "file in read-only folder written; ";
  } catch (const EProfileError& e) {
    if (e.what() != expected) complaint += std::string("message: ") + e.what() + "; ";
  }
  // A new file in a read-only folder must not be created. Only the exception type is checked here,
  // not the message.
  TProfileFile fresh(aDir + "/new.ini");
  try {
    fresh.WriteString("MAIN", "A", "1");
    complaint += "new file in read-only folder written; ";
  } catch (const EProfileError&) {
  }
  ::chmod(QFile::encodeName(aDir).constData(), 0777);
  return complaint;
}

class ProfileFileTest : public ::testing::Test {
 protected:
  QTemporaryDir FDir;
  QString Name() const { return FDir.filePath(QStringLiteral("VAVIzivSettings.ini")); }
};

// Section and key names match in any case, with blanks around names, keys and values trimmed.
// Matching quotes are stripped but a lone quote is kept, the first '=' splits key from value, and
// lines without '=' are skipped. A present but empty value beats the default, and the first
// section of a name wins over a later one.
TEST_F(ProfileFileTest, ReadsWithProfileRules) {
  WriteBytes(Name(),
             "; a comment=not a key\r\n"
             "[Other]\r\nRowCount=7\r\n"
             "  [ MAIN ]  \r\n"
             "  rowcount  =  42  \r\n"
             "Output=\"Excel spreasheet\"\r\n"
             "Quoted=' padded '\r\n"
             "Half=\"open\r\n"
             "Eq=a=b\r\n"
             "no equals sign here\r\n"
             "Empty=\r\n"
             "[main]\r\nRowCount=99\r\n");
  TProfileFile ini(Name());
  EXPECT_EQ(ini.ReadString("Main", "RowCount"), "42");  // first section of that name, any case
  EXPECT_EQ(ini.ReadString("main", "ROWCOUNT"), "42");
  EXPECT_EQ(ini.ReadString("MAIN", "Output"), "Excel spreasheet");
  EXPECT_EQ(ini.ReadString("MAIN", "Quoted"), " padded ");
  EXPECT_EQ(ini.ReadString("MAIN", "Half"), "\"open");
  EXPECT_EQ(ini.ReadString("MAIN", "Eq"), "a=b");
  EXPECT_EQ(ini.ReadString("MAIN", "Empty", "dflt"), "");
  EXPECT_EQ(ini.ReadString("MAIN", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "RowCount", "d"), "d");
  EXPECT_EQ(ini.ReadSectionValues("Main"),
            QStringList({"rowcount=42", "Output=Excel spreasheet", "Quoted= padded ", "Half=\"open",
                         "Eq=a=b", "Empty="}));
  EXPECT_EQ(ini.ReadString("Other", "RowCount"), "7");

  // A file that does not exist reads as empty: defaults and no section lines.
  TProfileFile missing(FDir.filePath("none.ini"));
  EXPECT_EQ(missing.ReadString("MAIN", "RowCount", "60"), "60");
  EXPECT_TRUE(missing.ReadSectionValues("MAIN").isEmpty());
}

// A found key's whole line is rewritten as Key=value, with the key spelled as the caller gave it.
// A new key goes after the section's last non-blank line, so the blank separator stays below it.
// The file's CRLF endings are kept.
TEST_F(ProfileFileTest, WritesInPlaceAndLeavesEveryOtherLine) {
  const QByteArray before =
      "; settings written by hand\r\n"
      "[MAIN]\r\n"
      "Output=Excel spreasheet\r\n"
      "  rowCOUNT = 30 \r\n"
      "# keep me\r\n"
      "\r\n"
      "[2RIR]\r\n"
      "Recent0=/tmp/a.xlsx\r\n";
  WriteBytes(Name(), before);
  TProfileFile ini(Name());
  ini.WriteString("Main", "RowCount", "60");   // replaced in place
  ini.WriteString("Main", "PageWidth", "8.5");  // appended after the section's last line
  ini.WriteString("2RIR", "Recent1", "/tmp/b.xlsx");
  ini.WriteString("Extra", "Key", "v");         // a new section at the end
  EXPECT_EQ(ReadBytes(Name()),
            QByteArray("; settings written by hand\r\n"
                       "[MAIN]\r\n"
                       "Output=Excel spreasheet\r\n"
                       "RowCount=60\r\n"
                       "# keep me\r\n"
                       "PageWidth=8.5\r\n"
                       "\r\n"
                       "[2RIR]\r\n"
                       "Recent0=/tmp/a.xlsx\r\n"
                       "Recent1=/tmp/b.xlsx\r\n"
                       "[Extra]\r\n"
                       "Key=v\r\n"));
  // Nothing is cached: a change made behind the object's back is seen at once.
  WriteBytes(Name(), "[main]\nRowCount=5");
  EXPECT_EQ(ini.ReadString("MAIN", "RowCount"), "5");
  // The file ended without a newline: one is added before the appended line, which uses the file's
  // LF ending.
  ini.WriteString("MAIN", "ColCount", "44");
  EXPECT_EQ(ReadBytes(Name()), QByteArray("[main]\nRowCount=5\nColCount=44\n"));
}

// The section header keeps the case of its first write, and the later "Main" write reuses it. A
// 2047-character value reads back whole.
TEST_F(ProfileFileTest, CreatesMissingFileAndKeepsSectionCaseOfFirstWrite) {
  TProfileFile ini(Name());
  ini.WriteString("MAIN", "Output", "Excel spreasheet");
  ini.WriteString("Main", "PageWidth", "8.5");
  EXPECT_EQ(ReadBytes(Name()), QByteArray("[MAIN]\nOutput=Excel spreasheet\nPageWidth=8.5\n"));
  const QString longValue(2047, QLatin1Char('x'));
  ini.WriteString("MAIN", "Long", longValue);
  EXPECT_EQ(ini.ReadString("main", "long"), longValue);
}

// A value holding a line break is refused with the same message as a permission failure, and the
// file stays unchanged.
TEST_F(ProfileFileTest, RefusedWritesRaiseAndLeaveTheFile) {
  WriteBytes(Name(), "[MAIN]\nRowCount=30\n");
  const QString expected = QStringLiteral("Unable to write to %1").arg(Name());
  TProfileFile ini(Name());

  // A value with a line break would add a line of its own.
  try {
    ini.WriteString("MAIN", "ImgPath", "/tmp/a\n[2RIR]");
    FAIL() << "no error";
  } catch (const EProfileError& e) {
    EXPECT_EQ(QString::fromStdString(e.what()), expected);
  }

  // Permissions do not bind root, so as root the refusals are checked as user "nobody".
  ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0777), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(QFile::encodeName(FDir.path()).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(Name()).constData(), 65534, 65534), 0);
  }
  EXPECT_EQ(RunUnprivileged([&] { return CheckRefusals(FDir.path(), Name()); }), "");
  EXPECT_EQ(ReadBytes(Name()), QByteArray("[MAIN]\nRowCount=30\n"));
  EXPECT_FALSE(QFile::exists(FDir.filePath("new.ini")));
}

// Writing through a symbolic link edits the target: the link stays a link, and the target keeps
// its 0600 mode.
TEST_F(ProfileFileTest, EditsKeepPermissionsAndLinks) {
  const QString real = FDir.filePath("real.ini");
  WriteBytes(real, "[MAIN]\nA=1\n");
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(real, Name()));
  TProfileFile ini(Name());
  ini.WriteString("MAIN", "A", "2");
  EXPECT_TRUE(QFileInfo(Name()).isSymLink());
  EXPECT_EQ(ReadBytes(real), QByteArray("[MAIN]\nA=2\n"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
