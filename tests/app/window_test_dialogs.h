#pragma once
// The dialog interface for window tests: records every message and error box, answers OK, and
// cancels every file or folder dialog.

#include <QStringList>

#include "user_dialogs.h"

class TTestDialogs : public IUserDialogs {
 public:
  TMsgResult MessageDlg(const QString& aText, TMsgKind, TMsgButtons) override {
    Calls << "MessageDlg:" + aText;
    return TMsgResult::mrOK;
  }
  void ShowError(const QString& aText) override { Calls << "ShowError:" + aText; }
  QString OpenFileDlg(const QString&, const QString&, int) override { return {}; }
  QString SaveFileDlg(const QString&, const QString&, const QString&) override { return {}; }
  QString PickFolderDlg() override { return {}; }
  QStringList Calls;
};
