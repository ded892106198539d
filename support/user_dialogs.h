#pragma once
// Everything the program asks of a person goes through this interface: message boxes, file
// and folder dialogs, the locked-file prompt. The window supplies a Qt implementation; tests
// supply their own answers. Calls are made on the main thread only.

#include <QString>

enum class TMsgKind { mkInformation, mkWarning, mkError, mkConfirmation };
enum class TMsgButtons { mbOK, mbYesNo };
enum class TMsgResult { mrOK, mrYes, mrNo, mrCancel };

class IUserDialogs {
 public:
  virtual ~IUserDialogs() = default;

  // A modal message box of the given kind with the given buttons and exact text.
  virtual TMsgResult MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons aButtons) = 0;
  // The application's standard error box for an error that reached an event handler.
  virtual void ShowError(const QString& aText) = 0;
  // File-open dialog; aFilter in the "Text|*.ext|Text|*.ext" form, aFilterIndex from 1.
  // Returns the chosen path, or an empty text when cancelled.
  virtual QString OpenFileDlg(const QString& aTitle, const QString& aFilter, int aFilterIndex) = 0;
  // File-save dialog; aDefaultExt without the dot. Empty when cancelled.
  virtual QString SaveFileDlg(const QString& aTitle, const QString& aFilter, const QString& aDefaultExt) = 0;
  // Folder picker; empty when cancelled.
  virtual QString PickFolderDlg() = 0;
};
