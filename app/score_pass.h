#pragma once
// The pieces of a scoring pass over the image folder that stand on their own: which files are
// candidates, the page file names, and the file moves between the image folder, PROCESS/ and
// DONE/. The pass itself is TScorePipeline::ScoreDir.

#include <QDateTime>
#include <QString>
#include <QStringList>

// Files at the top level of aDir that a pass takes, in processing order: names ending (in
// lower case) in .tiff, .tif or .pdf, regular files of more than 2000 bytes whose last-write
// time differs from aPassStart by more than 5 seconds either way. Sorted without regard to
// case by the locale's collation; names equal without regard to case count once. Raises
// std::runtime_error when the folder cannot be listed.
QStringList ListCandidates(const QString& aDir, const QDateTime& aPassStart);

// The page number as page file names carry it: three digits, zero-filled, cut to three.
QString PadNumber(int aNumber);
// base + page number + ".TIF".
QString PageFileName(const QString& aBase, int aFrameNo);

// Copies aSource to aDest, replacing aDest, through a temporary file in aDest's folder that is
// flushed to disk before the rename. Raises std::runtime_error with the cause.
void CopyFileReplace(const QString& aSource, const QString& aDest);
// Moves a file: a rename on the same file system, otherwise a copy and a delete. Raises
// std::runtime_error; the source stays when the copy fails.
void MoveFileReplace(const QString& aSource, const QString& aDest);
// Creates a folder with all missing parents; raises std::runtime_error when it cannot.
void ForceDirectories(const QString& aDir);

// What to do with the files that an interrupted run left in PROCESS/.
struct TRecoveryPlan {
  QStringList Sources;   // source files to put back into the image folder
  QStringList Discards;  // page files, PDF conversions and temporary files
};
// Sources are the .tif, .tiff and .pdf files (any case); a base + three digits + ".TIF" file
// whose base belongs to another file there is a page file, and base + ".TIF" beside a PDF of
// the same base is its conversion.
TRecoveryPlan PlanRecovery(const QStringList& aProcessFiles);
