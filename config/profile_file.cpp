#include "profile_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <vector>

namespace {

// One physical line of the file: its bytes without the line break, and where it sits.
struct TLine {
  qsizetype Start = 0;  // offset of the first byte
  qsizetype End = 0;    // offset just past the last byte before the line break
  qsizetype Next = 0;   // offset of the next line (past the line break)
};

std::vector<TLine> SplitLines(const QByteArray& aText) {
  std::vector<TLine> lines;
  const qsizetype n = aText.size();
  qsizetype start = 0;
  while (start < n) {
    qsizetype nl = aText.indexOf('\n', start);
    TLine l;
    l.Start = start;
    if (nl < 0) {
      l.End = n;
      l.Next = n;
    } else {
      l.End = nl;
      l.Next = nl + 1;
    }
    if (l.End > l.Start && aText.at(l.End - 1) == '\r') --l.End;
    lines.push_back(l);
    start = l.Next;
  }
  return lines;
}

QByteArray Trimmed(const QByteArray& aBytes) { return aBytes.trimmed(); }

// "[name]" (blanks around allowed): the name, trimmed; otherwise a null array.
bool SectionName(const QByteArray& aLine, QString& aName) {
  const QByteArray t = Trimmed(aLine);
  if (t.size() < 2 || t.front() != '[') return false;
  const qsizetype close = t.indexOf(']');
  if (close < 0) return false;
  aName = QString::fromUtf8(t.mid(1, close - 1)).trimmed();
  return true;
}

// "key=value": key trimmed, value trimmed and unquoted. Comment lines (";" or "#") hold none.
bool KeyValue(const QByteArray& aLine, QString& aKey, QString* aValue) {
  const QByteArray t = Trimmed(aLine);
  if (t.isEmpty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  const qsizetype eq = t.indexOf('=');
  if (eq <= 0) return false;
  aKey = QString::fromUtf8(t.left(eq)).trimmed();
  if (aKey.isEmpty()) return false;
  if (aValue) {
    QByteArray v = Trimmed(t.mid(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.mid(1, v.size() - 2);
    *aValue = QString::fromUtf8(v);
  }
  return true;
}

QByteArray LineBytes(const QByteArray& aText, const TLine& aLine) {
  return aText.mid(aLine.Start, aLine.End - aLine.Start);
}

// The lines [first, last) of the first section named aSection; false when there is none.
bool FindSection(const QByteArray& aText, const std::vector<TLine>& aLines, const QString& aSection,
                 size_t& aFirst, size_t& aLast) {
  for (size_t i = 0; i < aLines.size(); ++i) {
    QString name;
    if (!SectionName(LineBytes(aText, aLines[i]), name)) continue;
    if (name.compare(aSection.trimmed(), Qt::CaseInsensitive) != 0) continue;
    aFirst = i + 1;
    aLast = aLines.size();
    for (size_t j = aFirst; j < aLines.size(); ++j) {
      QString other;
      if (SectionName(LineBytes(aText, aLines[j]), other)) {
        aLast = j;
        break;
      }
    }
    return true;
  }
  return false;
}

// The whole file, or an empty array when it is missing or cannot be read.
QByteArray ReadAll(const QString& aFileName) {
  QFile f(aFileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

TProfileFile::TProfileFile(QString aFileName) : FFileName(std::move(aFileName)) {}

QString TProfileFile::ReadString(const QString& aSection, const QString& aKey, const QString& aDefault) const {
  const QByteArray text = ReadAll(FFileName);
  const std::vector<TLine> lines = SplitLines(text);
  size_t first = 0, last = 0;
  if (!FindSection(text, lines, aSection, first, last)) return aDefault;
  for (size_t i = first; i < last; ++i) {
    QString key, value;
    if (KeyValue(LineBytes(text, lines[i]), key, &value) &&
        key.compare(aKey.trimmed(), Qt::CaseInsensitive) == 0)
      return value;
  }
  return aDefault;
}

QStringList TProfileFile::ReadSectionValues(const QString& aSection) const {
  const QByteArray text = ReadAll(FFileName);
  const std::vector<TLine> lines = SplitLines(text);
  QStringList result;
  size_t first = 0, last = 0;
  if (!FindSection(text, lines, aSection, first, last)) return result;
  for (size_t i = first; i < last; ++i) {
    QString key, value;
    if (KeyValue(LineBytes(text, lines[i]), key, &value)) result << key + QLatin1Char('=') + value;
  }
  return result;
}

void TProfileFile::WriteString(const QString& aSection, const QString& aKey, const QString& aValue) {
  const QString failure = QStringLiteral("Unable to write to %1").arg(FFileName);
  // A line break inside a name or value would add lines of its own to the file.
  for (const QString* s : {&aSection, &aKey, &aValue})
    if (s->contains(QLatin1Char('\n')) || s->contains(QLatin1Char('\r')))
      throw EProfileError(failure.toStdString());
  if (aKey.trimmed().isEmpty() || aKey.contains(QLatin1Char('=')))
    throw EProfileError(failure.toStdString());

  // Edit the file the link points to, so that a link stays a link.
  QString target = FFileName;
  const QFileInfo info(FFileName);
  if (info.isSymLink()) {
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty()) target = resolved;
  }
  const bool exists = QFileInfo::exists(target);
  // A read-only file is refused even when its folder would let us replace it.
  if (exists && ::access(QFile::encodeName(target).constData(), W_OK) != 0)
    throw EProfileError(failure.toStdString());

  QByteArray text;
  if (exists) {
    QFile in(target);
    if (!in.open(QIODevice::ReadOnly)) throw EProfileError(failure.toStdString());
    text = in.readAll();
  }
  const QByteArray eol = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
  const QByteArray newLine = aKey.trimmed().toUtf8() + '=' + aValue.toUtf8();

  const std::vector<TLine> lines = SplitLines(text);
  size_t first = 0, last = 0;
  QByteArray out;
  if (FindSection(text, lines, aSection, first, last)) {
    bool replaced = false;
    for (size_t i = first; i < last; ++i) {
      QString key;
      if (KeyValue(LineBytes(text, lines[i]), key, nullptr) &&
          key.compare(aKey.trimmed(), Qt::CaseInsensitive) == 0) {
        out = text.left(lines[i].Start) + newLine + text.mid(lines[i].End);
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // After the section's last non-blank line (its header when it has none).
      size_t after = first - 1;
      for (size_t i = first; i < last; ++i)
        if (!Trimmed(LineBytes(text, lines[i])).isEmpty()) after = i;
      const TLine& l = lines[after];
      if (l.Next == l.End)  // the last line of the file has no line break yet
        out = text.left(l.End) + eol + newLine + eol + text.mid(l.Next);
      else
        out = text.left(l.Next) + newLine + eol + text.mid(l.Next);
    }
  } else {
    out = text;
    if (!out.isEmpty() && !out.endsWith('\n')) out += eol;
    out += '[' + aSection.trimmed().toUtf8() + ']' + eol + newLine + eol;
  }

  // Written beside the file and renamed over it, so a failed write leaves the file as it was.
  QSaveFile save(target);
  if (!save.open(QIODevice::WriteOnly)) throw EProfileError(failure.toStdString());
  if (save.write(out) != out.size() || !save.commit()) throw EProfileError(failure.toStdString());
}
