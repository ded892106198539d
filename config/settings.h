#pragma once
// The in-memory settings of the program: the raw key=value lines of the settings section and
// the typed values read from it. Keys and their defaults are kept here, in one place.

#include <QString>
#include <QStringList>

namespace SettingsKeys {
inline const QString Output = QStringLiteral("Output");
inline const QString ImgPath = QStringLiteral("ImgPath");
inline const QString Input = QStringLiteral("Input");
inline const QString ScannerInf = QStringLiteral("ScannerInf");
inline const QString ColCount = QStringLiteral("ColCount");
inline const QString RowCount = QStringLiteral("RowCount");
inline const QString RMThreshold = QStringLiteral("RMThreshold");
inline const QString AMThreshold = QStringLiteral("AMThreshold");
inline const QString PageWidth = QStringLiteral("PageWidth");
inline const QString PageHeight = QStringLiteral("PageHeight");
}  // namespace SettingsKeys

// The stored choice values: the texts the wizard writes and the other parts compare exactly.
namespace SettingsValues {
inline const QString ExcelOutput = QStringLiteral("Excel spreasheet");
inline const QString TextOutput = QStringLiteral("Text file (csv)");
inline const QString JustReadTheFolder = QStringLiteral("Just read the folder");
// The four "ScannerInf" texts, in the wizard's list order (the apostrophe is U+2019).
inline const QString ShowScannerUI = QStringLiteral("Show scanner manufacturer\u2019s user interface");
inline const QString HideScannerUI = QStringLiteral("Hide scanner manufacturer\u2019s user interface");
inline const QString ShowScannerUIWithFeeder =
    QStringLiteral("Show scanner manufacturer\u2019s user interface and use Automatic Document Feeder");
inline const QString HideScannerUIWithFeeder =
    QStringLiteral("Hide scanner manufacturer\u2019s user interface and use Automatic Document Feeder");
}  // namespace SettingsValues

// The settings file's name, beside the program (AppPath).
inline const QString SettingsFileName = QStringLiteral("VAVIzivSettings.ini");

struct TSettings {
  // Every key of the settings section as "key=value", in file order.
  QStringList iniList;

  double FAMThreshold = 15.0;
  double FRMThreshold = 60.0;
  double FPageWidth = 8.5;
  double FPageHeight = 11.0;
  int FRowCount = 60;
  int FColCount = 15;
  QString FImgPath;

  // The value of aKey in iniList, looked up without regard to case; empty when missing.
  QString Value(const QString& aKey) const {
    for (const QString& line : iniList) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) continue;
      if (line.left(eq).compare(aKey, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
  }
};
