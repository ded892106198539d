#include "window_parts_app.h"

#include <stdexcept>

#include "profile_file.h"
#include "settings_file.h"

QString TAppWindowParts::ChooseOutputFileName(const QString& aOutput) {
  if (aOutput == QStringLiteral("Excel spreasheet"))
    return FDialogs.OpenFileDlg({}, QStringLiteral("Excel Files (*.xls)|*.xls|Excel Macro Files (*.xlsm)|*.xlsm|"
                                                   "Excelx Files (*.xlsx)|*.xlsx"),
                                2);
  return FDialogs.SaveFileDlg({}, QStringLiteral("CSV Files (*.csv)|*.csv"), QStringLiteral("csv"));
}

void TAppWindowParts::PrepareOutput() {
  if (FCurFile.isEmpty()) throw std::runtime_error("Excel file must be open before scanning can start.");
}

void TAppWindowParts::CloseOutput(const std::function<void(TProfileFile&)>& aSaveSettings) {
  TProfileFile ini(SettingsFilePath(FAppPath));
  aSaveSettings(ini);
}
