/*
 * Collects result rows and writes them in groups to either a CSV file or a workbook, chosen once
 * by a case-insensitive check of the file name's ending. For a workbook, the constructor first
 * creates an empty one when the file is missing, then opens it, takes exclusive access and
 * unprotects it. AddRow queues rows and calls Flush once FSaveEvery rows are waiting. Flush writes
 * the queued rows after the FRowsSaved rows already saved and clears the queue only after the
 * write succeeded, so a throwing write leaves them queued for the next Flush. CreateEmptyWorkbook
 * packs five minimal XML parts into a new zip file with libzip.
 */
#include "batch_output.h"

#include "csv_output.h"
#include "xlsx_workbook.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <unistd.h>

// FSaveEvery is at least 1, so a zero or negative argument saves after every row; "OUT.CSV" counts
// as CSV as well.
TBatchOutput::TBatchOutput(const QString& aFileName, int aSaveEvery)
    : FFileName(aFileName),
      FSaveEvery(std::max(1, aSaveEvery)),
      FIsCSV(aFileName.toLower().endsWith(QLatin1String(".csv"))) {
  // A CSV output leaves FBook null, and Flush never reaches FBook on the CSV path.
  if (FIsCSV) return;
  // Creating the file first lets Open always find a file; an existing file is opened as it stands.
  if (!QFileInfo::exists(aFileName)) CreateEmptyWorkbook(aFileName);
  FBook = std::make_unique<TXlsxWorkbook>();
  FBook->Open(aFileName);
  if (FBook->MultiUserEditing()) FBook->ExclusiveAccess();
  FBook->Unprotect();
}

TBatchOutput::~TBatchOutput() = default;

void TBatchOutput::AddRow(const QStringList& aLines) {
  FUnsaved.push_back(aLines);
  // Example: with FSaveEvery 100 the 100th row triggers a Flush; if that Flush throws, the queue
  // still holds at least 100 rows, so every later AddRow tries again.
  if (static_cast<int>(FUnsaved.size()) >= FSaveEvery) Flush();
}

void TBatchOutput::Flush() {
  if (FUnsaved.empty()) return;
  if (FIsCSV) {
    AppendCsvRecords(FFileName, FUnsaved);
  } else {
    // Rows are 1-based and continue after the saved ones: with 150 rows saved, the next group
    // starts at row 151.
    int row = FRowsSaved + 1;
    for (const QStringList& lines : FUnsaved) {
      for (qsizetype i = 0; i < lines.size(); ++i) FBook->SetValue(row, static_cast<int>(i) + 1, lines.at(i));
      // Columns after the last line, up to ResultColumnCount, get a single blank; a row of 66 or
      // more lines gets none.
      for (int c = static_cast<int>(lines.size()) + 1; c <= ResultColumnCount; ++c) FBook->SetValue(row, c, QStringLiteral(" "));
      ++row;
    }
    // One commit per group; if it throws, FRowsSaved and FUnsaved stay unchanged, so the next
    // Flush writes the same rows to the same row numbers.
    FBook->CommitRow();
  }
  FRowsSaved += static_cast<int>(FUnsaved.size());
  FUnsaved.clear();
}

void CreateEmptyWorkbook(const QString& aFileName) {
  // Only an .xlsm ending, in any case, selects the macro-enabled main content type; every other
  // name gets the plain one.
  const bool macro = aFileName.toLower().endsWith(QLatin1String(".xlsm"));
  const std::string mainType = macro ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                                     : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
  const std::vector<std::pair<const char*, std::string>> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + mainType + "\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<dimension ref=\"A1\"/><sheetData/></worksheet>"},
  };
  const QByteArray path = QFile::encodeName(aFileName);
  const auto fail = [&](const QString& aWhy) {
    return EOutputError(QStringLiteral("The workbook \"%1\" cannot be created: %2.").arg(aFileName, aWhy));
  };
  int err = 0;
  // ZIP_EXCL makes the open fail when the file already exists, so no existing file is overwritten
  // here; the libzip code is turned into text for the message.
  zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    const QString why = QString::fromUtf8(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    throw fail(why);
  }
  for (const auto& [name, text] : parts) {
    // With freep 0 libzip reads the string without owning it; the strings live in parts until
    // zip_close has written them.
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    if (!source || zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) < 0) {
      const QString why = QString::fromUtf8(zip_strerror(zip));
      // After a failed zip_file_add the source still belongs to the caller and is freed here;
      // discarding the archive writes nothing.
      if (source) zip_source_free(source);
      zip_discard(zip);
      throw fail(why);
    }
  }
  // libzip writes the archive only at zip_close; on failure the handle stays valid, so it is
  // discarded and any partly written file removed.
  if (zip_close(zip) != 0) {
    const QString why = QString::fromUtf8(zip_strerror(zip));
    zip_discard(zip);
    ::unlink(path.constData());
    throw fail(why);
  }
}
