#pragma once
// The text output: one record per page, fields separated by ";", records separated by a
// single carriage return, no line break at the end of the file.
//
// Encoding: a file without a byte-order mark takes records of ASCII characters as they are; the
// first record with any other character rewrites the file as UTF-8 with a byte-order mark.
// A file that starts with a UTF-8 byte-order mark takes UTF-8; one with a UTF-16 mark takes
// UTF-16 in its byte order.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The record of one page: the lines, then single-blank fields up to 66 fields. A field that
// holds ";", a double quote, a carriage return or a line feed is enclosed in double quotes with
// its quotes doubled; every other field stands as it is.
QString CsvRecord(const QStringList& aLines);

// Appends the records to aFileName (created when missing), each after a carriage return except
// the first record of a file that does not exist yet. On failure (std::runtime_error with a
// message for the user) the file is as it was.
void AppendCsvRecords(const QString& aFileName, const std::vector<QStringList>& aRows);
inline void AppendCsvRecord(const QString& aFileName, const QStringList& aLines) { AppendCsvRecords(aFileName, {aLines}); }
