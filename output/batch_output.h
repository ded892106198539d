#pragma once
// Result rows written without a window: the batch scorer's --output FILE. A workbook (.xlsx,
// .xlsm; created as an empty workbook when missing) gets its rows from row 1 of the first
// sheet and is saved every aSaveEvery rows and at Finish; a ".csv" file gets records in the
// program's text format, appended in the same groups. Rows not yet saved are kept, so a failed
// save (an exception with a message for the user) can be tried again by Flush.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TXlsxWorkbook;

class TBatchOutput {
 public:
  explicit TBatchOutput(const QString& aFileName, int aSaveEvery = 100);
  ~TBatchOutput();

  void AddRow(const QStringList& aLines);
  // Saves the rows added since the last save.
  void Flush();
  void Finish() { Flush(); }

  int RowsSaved() const { return FRowsSaved; }
  bool IsCSV() const { return FIsCSV; }

 private:
  QString FFileName;
  int FSaveEvery;
  bool FIsCSV;
  std::unique_ptr<TXlsxWorkbook> FBook;
  std::vector<QStringList> FUnsaved;
  int FRowsSaved = 0;
};

// Writes a workbook with one empty worksheet "Sheet1"; an .xlsm name gets the macro-enabled
// content type. Raises EOutputError when the file cannot be written.
void CreateEmptyWorkbook(const QString& aFileName);
