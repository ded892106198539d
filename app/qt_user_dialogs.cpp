/*
 * Implements the program's message boxes and file dialogs with QMessageBox and QFileDialog, each
 * run modally with exec. Every dialog gets its parent from Parent(), which prefers the active
 * modal widget, so a box raised while the wizard is open stays above it. File filters arrive in
 * the pipe-separated form and are converted by QtFilters. A cancelled dialog, or one with no
 * selection, returns an empty string.
 */
#include "qt_user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QStringList QtFilters(const QString& aFilter) {
  const QStringList parts = aFilter.split(QLatin1Char('|'));
  QStringList result;
  // Parts are taken in pairs of text and patterns, and a trailing part without a partner is
  // dropped. Example: "Images (*.tif)|*.tif;*.tiff" gives "Images (*.tif *.tiff)": the bracket in
  // the text is cut off, trimmed, and the semicolons become spaces.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString text = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    result << (text.contains(QLatin1Char('(')) ? text.left(text.indexOf(QLatin1Char('('))).trimmed() : text) +
                  QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return result;
}

QWidget* TQtUserDialogs::Parent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return FParent.data();
}

TMsgResult TQtUserDialogs::MessageDlg(const QString& aText, TMsgKind aKind, TMsgButtons aButtons) {
  QMessageBox box(Parent());
  switch (aKind) {
    case TMsgKind::mkInformation: box.setIcon(QMessageBox::Information); box.setWindowTitle(QStringLiteral("Information")); break;
    case TMsgKind::mkWarning: box.setIcon(QMessageBox::Warning); box.setWindowTitle(QStringLiteral("Warning")); break;
    case TMsgKind::mkError: box.setIcon(QMessageBox::Critical); box.setWindowTitle(QStringLiteral("Error")); break;
    case TMsgKind::mkConfirmation: box.setIcon(QMessageBox::Question); box.setWindowTitle(QStringLiteral("Confirm")); break;
  }
  box.setText(aText);
  if (aButtons == TMsgButtons::mbYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  const int answer = box.exec();
  switch (answer) {
    case QMessageBox::Yes: return TMsgResult::mrYes;
    case QMessageBox::No: return TMsgResult::mrNo;
    case QMessageBox::Ok: return TMsgResult::mrOK;
    // Any other result counts as No for a Yes/No box and as Cancel for an OK box.
    default: return aButtons == TMsgButtons::mbYesNo ? TMsgResult::mrNo : TMsgResult::mrCancel;
  }
}

void TQtUserDialogs::ShowError(const QString& aText) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), aText, QMessageBox::Ok, Parent());
  box.exec();
}

QString TQtUserDialogs::OpenFileDlg(const QString& aTitle, const QString& aFilter, int aFilterIndex) {
  QFileDialog dlg(Parent(), aTitle);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = QtFilters(aFilter);
  dlg.setNameFilters(filters);
  // aFilterIndex counts from 1. An index outside the list leaves the dialog's own selection.
  if (aFilterIndex >= 1 && aFilterIndex <= filters.size()) dlg.selectNameFilter(filters[aFilterIndex - 1]);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

QString TQtUserDialogs::SaveFileDlg(const QString& aTitle, const QString& aFilter, const QString& aDefaultExt) {
  QFileDialog dlg(Parent(), aTitle);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters(QtFilters(aFilter));
  // Qt appends aDefaultExt when the typed name has no suffix.
  dlg.setDefaultSuffix(aDefaultExt);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

QString TQtUserDialogs::PickFolderDlg() {
  QFileDialog dlg(Parent());
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}
