#pragma once
// The dialogs of IUserDialogs as Qt message boxes and file dialogs, owned by a parent window.

#include <QPointer>
#include <QWidget>

#include "user_dialogs.h"

class TQtUserDialogs : public IUserDialogs {
 public:
  explicit TQtUserDialogs(QWidget* aParent = nullptr) : FParent(aParent) {}
  void SetParent(QWidget* aParent) { FParent = aParent; }

  TMsgResult MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons aButtons) override;
  void ShowError(const QString& aText) override;
  QString OpenFileDlg(const QString& aTitle, const QString& aFilter, int aFilterIndex) override;
  QString SaveFileDlg(const QString& aTitle, const QString& aFilter, const QString& aDefaultExt) override;
  QString PickFolderDlg() override;

 private:
  // The dialogs' parent: the active modal window when there is one (the wizard), else ours.
  QWidget* Parent() const;
  QPointer<QWidget> FParent;
};

// "Text|*.a|Text|*.b" as Qt filters "Text (*.a)", "Text (*.b)". A text that already names its
// pattern in brackets keeps it.
QStringList QtFilters(const QString& aFilter);
