#pragma once
// A settings file in the classic profile (INI) form, read and written with the classic rules:
// - "[name]" opens a section; "key=value" holds a value; other lines are ignored;
// - sections and keys are compared without regard to case;
// - a value is the text after the first '=', trimmed, with one pair of enclosing quotes removed;
// - writing a key replaces its value in place, or adds the key at the end of its section, or
//   adds the section at the end of the file; every other line stays byte for byte;
// - every call reads or writes the file at once; nothing is cached.
// Text is UTF-8.

#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised when a write is refused; the message is "Unable to write to <path>".
class EProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TProfileFile {
 public:
  explicit TProfileFile(QString aFileName);

  const QString& FileName() const { return FFileName; }

  // The value, or aDefault when the file, section or key is missing.
  QString ReadString(const QString& aSection, const QString& aKey, const QString& aDefault = {}) const;
  // Every "key=value" of the section, in file order (key as written in the file, value as read).
  QStringList ReadSectionValues(const QString& aSection) const;
  // Replaces or adds the value; raises EProfileError when the file cannot be written.
  void WriteString(const QString& aSection, const QString& aKey, const QString& aValue);

 private:
  QString FFileName;
};
