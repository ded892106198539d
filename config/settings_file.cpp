/*
 * Turns the profile file's settings section into TSettings and a filled-in summary text, and
 * writes the exit values back. Numbers cross the file as text in the given locale. StrToFloatDef
 * and StrToIntDef read them and fall back to the defaults of a fresh TSettings. FloatToStr writes
 * them in a form StrToFloatDef reads back. Each ReadString and WriteString call goes to the file
 * on its own.
 */
#include "settings_file.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {
// The summary reads the section under this spelling, while the typed values and the exit writes
// use "Main"; the two names differ only in letter case.
const QString MainSection = QStringLiteral("MAIN");
const QString ExitSection = QStringLiteral("Main");
}  // namespace

QString SettingsFilePath(const QString& aAppPath) {
  QString folder = aAppPath;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + SettingsFileName;
}

double StrToFloatDef(const QString& aText, double aDefault, const QLocale& aLocale) {
  const QString sep = aLocale.decimalPoint();
  const QString t = aText.trimmed();
  if (t.isEmpty()) return aDefault;
  // Digits, one optional decimal separator, an optional exponent; nothing else.
  const QString esc = QRegularExpression::escape(sep);
  // The separator is escaped because it goes into the pattern as text. With ',' as separator,
  // "1,5e3" passes and becomes "1.5e3" = 1500, and ",5" gives 0.5; "1.5" and "1 000" fail and give
  // aDefault.
  const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(%1\\d*)?|%1\\d+)([eE][+-]?\\d+)?$").arg(esc));
  if (!form.match(t).hasMatch()) return aDefault;
  QString c = t;
  c.replace(sep, QStringLiteral("."));
  bool ok = false;
  const double v = c.toDouble(&ok);  // QString::toDouble reads the C form
  if (!ok || !std::isfinite(v)) return aDefault;
  return v;
}

int StrToIntDef(const QString& aText, int aDefault) {
  const QString t = aText.trimmed();
  if (t.isEmpty()) return aDefault;
  bool ok = false;
  qlonglong v = 0;
  // Hex needs more than the two prefix characters: "0x1F" gives 31, while "0x" goes to the decimal
  // branch and fails there. Hex takes no sign.
  if (t.size() > 2 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))) {
    const QString digits = t.mid(2);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hex.match(digits).hasMatch()) return aDefault;
    v = digits.toLongLong(&ok, 16);
  } else {
    static const QRegularExpression dec(QStringLiteral("^[+-]?\\d+$"));
    if (!dec.match(t).hasMatch()) return aDefault;
    v = t.toLongLong(&ok, 10);
  }
  // Parsing in 64 bits lets too-large values be caught: "0xFFFFFFFF" reads as 4294967295, above
  // the int range, so aDefault comes back.
  if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return aDefault;
  return static_cast<int>(v);
}

QString FloatToStr(double aValue, const QLocale& aLocale) {
  // With 15 significant digits in 'g' form, 11.0 gives "11", 8.5 gives "8,5" in a comma locale,
  // and 1e20 gives "1e+20", which StrToFloatDef accepts.
  QString s = QString::number(aValue, 'g', 15);
  s.replace(QLatin1Char('.'), aLocale.decimalPoint());
  return s;
}

QString LoadSettings(const TProfileFile& aFile, const QString& aTemplate, TSettings& aSettings,
                     const QLocale& aLocale) {
  QString summary = aTemplate;
  aSettings.iniList = aFile.ReadSectionValues(MainSection);
  for (const QString& line : aSettings.iniList) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString key = line.left(eq);
    // Replacements run in file order over the growing text, so a value that itself holds a later
    // key's "%key%" is replaced too.
    summary.replace(QLatin1Char('%') + key + QLatin1Char('%'), line.mid(eq + 1), Qt::CaseSensitive);
  }
  using namespace SettingsKeys;
  const TSettings defaults;
  aSettings.FAMThreshold = StrToFloatDef(aFile.ReadString(ExitSection, AMThreshold), defaults.FAMThreshold, aLocale);
  aSettings.FRMThreshold = StrToFloatDef(aFile.ReadString(ExitSection, RMThreshold), defaults.FRMThreshold, aLocale);
  aSettings.FPageWidth = StrToFloatDef(aFile.ReadString(ExitSection, PageWidth), defaults.FPageWidth, aLocale);
  aSettings.FPageHeight = StrToFloatDef(aFile.ReadString(ExitSection, PageHeight), defaults.FPageHeight, aLocale);
  aSettings.FRowCount = StrToIntDef(aFile.ReadString(ExitSection, RowCount), defaults.FRowCount);
  aSettings.FColCount = StrToIntDef(aFile.ReadString(ExitSection, ColCount), defaults.FColCount);
  aSettings.FImgPath = aFile.ReadString(ExitSection, ImgPath, defaults.FImgPath);
  return summary;
}

void SaveExitSettings(TProfileFile& aFile, const TSettings& aSettings, const QLocale& aLocale) {
  using namespace SettingsKeys;
  // When one write throws, the writes after it are not made.
  aFile.WriteString(ExitSection, PageWidth, FloatToStr(aSettings.FPageWidth, aLocale));
  aFile.WriteString(ExitSection, PageHeight, FloatToStr(aSettings.FPageHeight, aLocale));
  aFile.WriteString(ExitSection, RowCount, QString::number(aSettings.FRowCount));
  aFile.WriteString(ExitSection, ColCount, QString::number(aSettings.FColCount));
  aFile.WriteString(ExitSection, ImgPath, aSettings.FImgPath);
}
