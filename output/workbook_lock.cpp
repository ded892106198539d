/*
 * Finds a lock file that shows another program holding a workbook, and tells whether that lock is
 * stale. FindWorkbookLock looks beside the workbook for a ".~lock.NAME#" file, then a "~$NAME"
 * file. It returns the first one that is not stale, otherwise whichever stale one was found, the
 * first form preferred. Each reader takes the holder's name from the file and marks the lock stale
 * when it names no other host and no process with a listed name runs, found by scanning /proc.
 */
#include "workbook_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <array>

namespace {

// Programs that write such lock files and, while they run, may hold a workbook open.
bool SpreadsheetProgramRuns() {
  // Each name is compared exactly with the trimmed contents of /proc/PID/comm; one match is
  // enough.
  static const std::array<QByteArray, 6> KNames = {"soffice.bin", "soffice", "oosplash",
                                                   "libreoffice", "excel.exe", "et"};
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Only entries starting with a digit are process folders; processes whose comm cannot be
    // opened are skipped.
    if (pid.isEmpty() || !pid.at(0).isDigit()) continue;
    QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QByteArray name = comm.readAll().trimmed();
    for (const QByteArray& k : KNames)
      if (name == k) return true;
  }
  return false;
}

// ".~lock.NAME#": "formatted name,user,host,date,profile url;" with "\" escaping "," and ";".
std::optional<TWorkbookLock> ReadOfficeLock(const QString& aPath) {
  QFile f(aPath);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // Only the first 4096 bytes are read; the fields end at the first unescaped ";" or line break.
  const QString text = QString::fromUtf8(f.read(4096));
  QStringList fields{QString()};
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A backslash takes the next character literally, so a\,b stays one field; a backslash at the
    // very end is kept as a plain character.
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      fields.last() += text.at(++i);
    } else if (c == QLatin1Char(',')) {
      fields.append(QString());
    } else if (c == QLatin1Char(';') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      break;
    } else {
      fields.last() += c;
    }
  }
  TWorkbookLock lock;
  lock.FLockFile = aPath;
  const QString name = fields.value(0).trimmed();
  const QString user = fields.value(1).trimmed();
  const QString host = fields.value(2).trimmed();
  // Example: fields Ann,ann,pc1 give the holder "Ann on pc1"; without a formatted name the user
  // field is used.
  lock.FHolder = !name.isEmpty() ? name : user;
  if (lock.FHolder.isEmpty()) lock.FHolder = QStringLiteral("an unknown user");
  if (!host.isEmpty()) lock.FHolder += QStringLiteral(" on ") + host;
  // A lock from another host is never stale, since its process cannot be checked here.
  lock.FStale = (host.isEmpty() || host.compare(LocalHostName(), Qt::CaseInsensitive) == 0) &&
                !SpreadsheetProgramRuns();
  return lock;
}

// "~$NAME": a length byte and the user's name in the first 54 bytes.
std::optional<TWorkbookLock> ReadOwnerFile(const QString& aPath) {
  QFile f(aPath);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = f.read(165);
  QString name;
  if (!data.isEmpty()) {
    // The first byte is the name length and counts only when that many bytes follow it: a length
    // of 3 needs at least 4 bytes and reads bytes 1 to 3 as Latin-1.
    const int len = static_cast<unsigned char>(data.at(0));
    if (len > 0 && len < data.size()) name = QString::fromLatin1(data.mid(1, len)).trimmed();
  }
  TWorkbookLock lock;
  lock.FLockFile = aPath;
  lock.FHolder = name.isEmpty() ? QStringLiteral("an unknown user") : name;
  // This form records no host, so it is stale whenever no listed process runs locally.
  lock.FStale = !SpreadsheetProgramRuns();
  return lock;
}

}  // namespace

QString LocalHostName() {
  char buf[256] = {};
  // The last zeroed byte stays as a terminator even when the name is cut; on failure the empty
  // name equals no host field, so every lock naming a host counts as remote.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return QString::fromLocal8Bit(buf);
}

std::optional<TWorkbookLock> FindWorkbookLock(const QString& aFileName) {
  const QFileInfo info(aFileName);
  const QDir dir = info.dir();
  const QString name = info.fileName();
  std::optional<TWorkbookLock> office, owner;
  const QString officePath = dir.filePath(QStringLiteral(".~lock.") + name + QLatin1Char('#'));
  if (QFileInfo::exists(officePath)) office = ReadOfficeLock(officePath);
  // A live lock of the first form is returned without looking for the second.
  if (office && !office->FStale) return office;
  const QString ownerPath = dir.filePath(QStringLiteral("~$") + name);
  if (QFileInfo::exists(ownerPath)) owner = ReadOwnerFile(ownerPath);
  if (owner && !owner->FStale) return owner;
  // With both stale the first form wins; when neither exists or opens, the result is empty.
  return office ? office : owner;
}
