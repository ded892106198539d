#pragma once
// Helpers of the output tests: workbook fixtures and an independent reader (python3-openpyxl),
// files read whole, and dialogs that record what they were asked.

#include "user_dialogs.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Runs tests/output/xlsx_tool.py; fails the test when it fails.
QString RunXlsxTool(const QStringList& aArgs);
void MakeFixture(const QString& aKind, const QString& aPath, const QString& aArg = {});
// Sheets, cell values, styles, protection, dimension and order of a workbook, as openpyxl reads it.
QJsonObject DumpWorkbook(const QString& aPath);
// sha256 of a zip entry's content, or "missing".
QString EntryHash(const QString& aPath, const QString& aEntry);

QByteArray ReadAll(const QString& aPath);
void WriteAll(const QString& aPath, const QByteArray& aData);

// Runs aBody in a child process whose files may grow to at most aMaxBytes; returns the child's
// exit code (0 when aBody returned true).
int RunWithFileSizeLimit(long aMaxBytes, const std::function<bool()>& aBody);

// The lines of a page result: "L1".."Ln".
QStringList Lines(int aCount, const QString& aPrefix = QStringLiteral("L"));

struct TRecordedMessage {
  QString FText;
  TMsgKind FKind;
  TMsgButtons FButtons;
};

class TRecordingDialogs : public IUserDialogs {
 public:
  TMsgResult MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons aButtons) override {
    FMessages.push_back({aText, aKind, aButtons});
    return TMsgResult::mrOK;
  }
  void ShowError(const QString& aText) override { FErrors.push_back(aText); }
  QString OpenFileDlg(const QString& aTitle, const QString& aFilter, int aFilterIndex) override {
    FCalls.push_back(QStringLiteral("open|%1|%2|%3").arg(aTitle, aFilter).arg(aFilterIndex));
    return FAnswer;
  }
  QString SaveFileDlg(const QString& aTitle, const QString& aFilter, const QString& aDefaultExt) override {
    FCalls.push_back(QStringLiteral("save|%1|%2|%3").arg(aTitle, aFilter, aDefaultExt));
    return FAnswer;
  }
  QString PickFolderDlg() override { return FAnswer; }

  QString FAnswer;
  std::vector<TRecordedMessage> FMessages;
  QStringList FErrors;
  QStringList FCalls;
};
