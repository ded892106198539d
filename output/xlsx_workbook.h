#pragma once
// The built-in spreadsheet backend: edits an .xlsx or .xlsm workbook file directly.
//
// - The first sheet is the first worksheet in the order of xl/workbook.xml.
// - Cells are written as inline strings, never as formulas; an empty text clears the cell and
//   keeps its style. Other sheets, cells, styles and parts are left as they are; parts that are
//   not changed are copied without being recompressed, so macros stay byte for byte.
// - Each commit writes a new file beside the workbook, syncs it and renames it over the
//   workbook (symbolic links resolved first): a failure leaves the file as it was.
// - The first sheet's XML stays parsed between commits; a workbook changed on disk by another
//   program in the meantime is read again before the next row is put into it.

#include "spreadsheet_app.h"

#include <QString>

#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct TZipEntry;

class TXlsxWorkbook : public ISpreadsheetApp {
 public:
  TXlsxWorkbook();
  ~TXlsxWorkbook() override;

  void Open(const QString& aFileName) override;
  // True for a legacy shared workbook (one that keeps a revision log under xl/revisions/).
  bool MultiUserEditing() override;
  // Ends shared editing the way a spreadsheet program's "stop sharing" does: the revision log
  // and the list of its users are removed at the next commit.
  void ExclusiveAccess() override;
  void Unprotect() override;
  void SetCutCopyMode(bool aValue) override;
  void SetValue(int aRow, int aColumn, const QString& aValue) override;
  void SetVisible(bool aValue) override;
  void Quit() override;
  void CommitRow() override;

  const QString& FileName() const { return FFileName; }
  // The zip entry of the first worksheet, e.g. "xl/worksheets/sheet1.xml".
  std::string SheetPart() const;

 private:
  struct TState;
  struct TPendingCell {
    int FRow;
    int FColumn;
    QString FValue;
  };

  void RequireOpen() const;
  void Load();
  void EnsureCurrent();
  void Save();
  void CheckWritable() const;
  void RefreshPieces();
  TZipEntry SheetEntry(const std::string& aName, std::time_t aNow);

  static constexpr int KRowsPerPiece = 64;

  QString FFileName;      // as given
  std::string FRealPath;  // symbolic links resolved
  std::unique_ptr<TState> FState;
  std::vector<TPendingCell> FPending;
  bool FUnprotect = false;
  bool FExclusive = false;
};

// "A".."Z", "AA".. for a column from 1; column 66 is "BN".
std::string ColumnName(int aColumn);
