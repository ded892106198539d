#pragma once
// What the output connection and the row writer ask of a spreadsheet application: open one
// workbook, take it out of shared editing, unprotect its first sheet, write cell values into
// the first sheet, and make each written row durable. Cells are always written as text.

#include <QString>

#include <stdexcept>
#include <string>

// An output error with a message fit to show to the user.
class EOutputError : public std::runtime_error {
 public:
  explicit EOutputError(const QString& aMessage) : std::runtime_error(aMessage.toStdString()) {}
  QString Message() const { return QString::fromStdString(what()); }
};

// The workbook is held by another program; the same write succeeds once it lets go.
// This is the counterpart of a busy server, not a failure.
class EWorkbookBusy : public EOutputError {
 public:
  EWorkbookBusy(const QString& aMessage, QString aHolder) : EOutputError(aMessage), FHolder(std::move(aHolder)) {}
  const QString& Holder() const { return FHolder; }

 private:
  QString FHolder;
};

class ISpreadsheetApp {
 public:
  virtual ~ISpreadsheetApp() = default;

  // Opens the workbook and makes it the active one.
  virtual void Open(const QString& aFileName) = 0;
  // True when the active workbook is open for shared editing.
  virtual bool MultiUserEditing() = 0;
  // Takes the active workbook into exclusive use (ends shared editing).
  virtual void ExclusiveAccess() = 0;
  // Removes the protection of the first sheet; refuses a protection with a password.
  virtual void Unprotect() = 0;
  // Cancels a pending cut or copy of the application.
  virtual void SetCutCopyMode(bool aValue) = 0;
  // Writes aValue as text into the cell (aRow, aColumn) of the first sheet, both from 1.
  // An empty text clears the cell.
  virtual void SetValue(int aRow, int aColumn, const QString& aValue) = 0;
  virtual void SetVisible(bool aValue) = 0;
  // Ends the application; the program never saves the workbook at this point.
  virtual void Quit() = 0;
  // The values written since the last commit are durable when this returns. Raises
  // EWorkbookBusy while another program holds the workbook, EOutputError on any other failure;
  // after a failure the workbook on disk is as it was, and the values must be written again.
  virtual void CommitRow() = 0;
};

// Every result row covers at least this many columns (A to BN); the rest are single blanks.
inline constexpr int ResultColumnCount = 66;
