#pragma once
// Loading the settings section into TSettings and the settings summary, and the values the
// main window writes back at exit. Plain functions over TProfileFile; no widgets.

#include "profile_file.h"
#include "settings.h"

#include <QLocale>
#include <QString>

// The settings file beside the program: aAppPath (with or without a trailing '/') + the name.
QString SettingsFilePath(const QString& aAppPath);

// Reads the settings section ("MAIN", any letter case) into aSettings and returns the summary:
// aTemplate with every "%key%" replaced by that key's value, for each key of the section in
// file order (case-sensitive replacement, key as written in the file). Missing or unreadable
// values give the defaults of TSettings. Numbers use aLocale's decimal separator.
QString LoadSettings(const TProfileFile& aFile, const QString& aTemplate, TSettings& aSettings,
                     const QLocale& aLocale = QLocale::system());

// The exit writes to section "Main", in this order: PageWidth, PageHeight (general number
// format, aLocale's decimal separator), RowCount, ColCount, ImgPath. Raises EProfileError
// ("Unable to write to <path>") when the file cannot be written.
void SaveExitSettings(TProfileFile& aFile, const TSettings& aSettings,
                      const QLocale& aLocale = QLocale::system());

// A number with aLocale's decimal separator (no group separators); aDefault when aText is
// empty or not a number.
double StrToFloatDef(const QString& aText, double aDefault, const QLocale& aLocale = QLocale::system());
// A decimal integer, or hexadecimal after "0x"/"0X" when the text is longer than two
// characters; aDefault when empty, not a number or out of range.
int StrToIntDef(const QString& aText, int aDefault);
// General number format: up to 15 significant digits, aLocale's decimal separator (11.0 -> "11").
QString FloatToStr(double aValue, const QLocale& aLocale = QLocale::system());
