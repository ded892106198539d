/*
 * Builds semicolon-separated records and appends them to a CSV file so that a failure leaves the
 * file as it was. AppendCsvRecords checks write permission, joins the records with carriage
 * returns, opens or exclusively creates the file and reads its first three bytes to find a
 * byte-order mark. A UTF-16 mark means the text is appended as UTF-16; a UTF-8 mark or all-ASCII
 * text is appended as UTF-8. Otherwise the old bytes are read and ReplaceFile writes mark, old
 * contents and new text to a temporary file renamed over the original. Each failure path unwinds
 * by truncating back, unlinking a newly created file or removing the temporary.
 */
#include "csv_output.h"

#include "spreadsheet_app.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Example: a;b becomes "a;b" and say "x" becomes "say ""x"""; text without any of the four
// characters, including empty text, comes back unchanged.
QString Field(const QString& aText) {
  if (!aText.contains(QLatin1Char(';')) && !aText.contains(QLatin1Char('"')) && !aText.contains(QLatin1Char('\r')) &&
      !aText.contains(QLatin1Char('\n')))
    return aText;
  QString quoted = aText;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool IsAscii(const QString& aText) {
  // Checks UTF-16 code units, so every character at 0x80 or above, surrogate halves included,
  // counts as non-ASCII.
  for (const QChar c : aText)
    if (c.unicode() >= 0x80) return false;
  return true;
}

[[noreturn]] void Fail(const QString& aFileName, int aErr) {
  throw EOutputError(QStringLiteral("Unable to write to the CSV file \"%1\": %2.")
                         .arg(aFileName, QString::fromLocal8Bit(std::strerror(aErr))));
}

void WriteAll(int aFd, const QByteArray& aData, const QString& aFileName) {
  qsizetype done = 0;
  while (done < aData.size()) {
    // write may take fewer bytes than asked, hence the loop; EINTR is retried, and a return of 0
    // is reported as ENOSPC because no errno comes with it.
    const ssize_t n = ::write(aFd, aData.constData() + done, aData.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(aFileName, n < 0 ? errno : ENOSPC);
    done += n;
  }
}

// Each UTF-16 code unit becomes two bytes in the chosen order, with no byte-order mark since the
// file already has one; surrogate pairs pass through as their two units.
QByteArray Utf16(const QString& aText, bool aBigEndian) {
  QByteArray out;
  out.reserve(aText.size() * 2);
  for (const QChar c : aText) {
    const ushort u = c.unicode();
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.append(aBigEndian ? hi : lo).append(aBigEndian ? lo : hi);
  }
  return out;
}

// Replaces the file with aData: a new file beside it, synced, then renamed over it.
void ReplaceFile(const QString& aFileName, const QByteArray& aData, mode_t aMode) {
  // The canonical path resolves symbolic links, so the rename replaces the link's target; an empty
  // result falls back to the name as given.
  const QString real = QFileInfo(aFileName).canonicalFilePath();
  const QByteArray path = QFile::encodeName(real.isEmpty() ? aFileName : real);
  QByteArray tmp = path;
  const qsizetype slash = tmp.lastIndexOf('/');
  // The temporary sits in the same folder, so the rename stays on one file system: "/d/out.csv"
  // becomes "/d/.~out.csv.XXXXXX" and mkstemp fills in the six X characters.
  tmp.insert(slash + 1, ".~");
  tmp.append(".XXXXXX");
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) Fail(aFileName, errno);
  try {
    WriteAll(fd, aData, aFileName);
    // The original permission bits are copied from aMode, and fsync makes the data durable before
    // the rename makes it visible.
    if (::fchmod(fd, aMode & 07777) != 0 || ::fsync(fd) != 0) Fail(aFileName, errno);
    ::close(fd);
    if (::rename(tmp.constData(), path.constData()) != 0) Fail(aFileName, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.constData());
    // The temporary is removed and the original file is left untouched.
    throw;
  }
}

}  // namespace

QString CsvRecord(const QStringList& aLines) {
  QStringList fields;
  fields.reserve(std::max<qsizetype>(aLines.size(), ResultColumnCount));
  for (const QString& line : aLines) fields.append(Field(line));
  while (fields.size() < ResultColumnCount) fields.append(QStringLiteral(" "));
  return fields.join(QLatin1Char(';'));
}

void AppendCsvRecords(const QString& aFileName, const std::vector<QStringList>& aRows) {
  if (aRows.empty()) return;
  const QByteArray path = QFile::encodeName(aFileName);
  struct stat st;
  const bool exists = ::stat(path.constData(), &st) == 0;
  if (!exists && errno != ENOENT) Fail(aFileName, errno);
  // A file or folder without write permission is refused even where the user could override it.
  if (exists && (st.st_mode & 0222) == 0) Fail(aFileName, EACCES);
  if (!exists) {
    const QByteArray folder = QFile::encodeName(QFileInfo(aFileName).absolutePath());
    struct stat dst;
    if (::stat(folder.constData(), &dst) != 0) Fail(aFileName, errno);
    // A new file also needs at least one write bit on its folder.
    if ((dst.st_mode & 0222) == 0) Fail(aFileName, EACCES);
  }

  QString text;
  for (size_t i = 0; i < aRows.size(); ++i) {
    // A carriage return precedes each record: every record in an existing file, every record but
    // the first in a new one, so the file never ends in a line break.
    if (exists || i > 0) text += QLatin1Char('\r');
    text += CsvRecord(aRows[i]);
  }

  // O_APPEND puts every write at the end; O_EXCL fails if the file appeared after the stat; the
  // umask reduces 0666.
  const int fd = exists ? ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC)
                        : ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) Fail(aFileName, errno);
  struct stat cur;
  if (::fstat(fd, &cur) != 0) {
    const int e = errno;
    ::close(fd);
    Fail(aFileName, e);
  }
  char head[3] = {};
  // An empty file skips the read and counts as having no mark.
  const ssize_t got = cur.st_size > 0 ? ::pread(fd, head, 3, 0) : 0;
  const bool utf8Bom = got == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF';
  const bool utf16Le = got >= 2 && head[0] == '\xFF' && head[1] == '\xFE';
  const bool utf16Be = got >= 2 && head[0] == '\xFE' && head[1] == '\xFF';

  QByteArray data;
  if (utf16Le || utf16Be) {
    data = Utf16(text, utf16Be);
  } else if (utf8Bom || IsAscii(text)) {
    data = text.toUtf8();
  } else {
    // The first record beyond ASCII: the whole file becomes UTF-8 with a byte-order mark.
    QByteArray old;
    old.resize(cur.st_size);
    qsizetype done = 0;
    while (done < old.size()) {
      const ssize_t n = ::pread(fd, old.data() + done, old.size() - done, done);
      if (n <= 0) {
        const int e = n < 0 ? errno : EIO;
        ::close(fd);
        // A file this call created is removed so that no empty file is left behind.
        if (!exists) ::unlink(path.constData());
        Fail(aFileName, e);
      }
      done += n;
    }
    ::close(fd);
    try {
      ReplaceFile(aFileName, QByteArray("\xEF\xBB\xBF") + old + text.toUtf8(), cur.st_mode);
    } catch (...) {
      if (!exists) ::unlink(path.constData());
      throw;
    }
    // The descriptor was closed before the replacement, so nothing is left to close.
    return;
  }
  try {
    WriteAll(fd, data, aFileName);
    if (::fsync(fd) != 0) Fail(aFileName, errno);
  } catch (...) {
    // A record written in part would corrupt the file: cut it back to what it was.
    if (exists) {
      // Truncating to the size seen at open removes whatever part of the new records reached the
      // file.
      if (::ftruncate(fd, cur.st_size) != 0) { /* the error above is the one to report */ }
    } else {
      ::unlink(path.constData());
    }
    ::close(fd);
    throw;
  }
  ::close(fd);
}
