#pragma once
// Lock files that spreadsheet programs leave beside a workbook they have open:
// ".~lock.NAME#" (LibreOffice and other programs of its family) and "~$NAME" (Excel's owner
// file). Either names who holds the workbook.

#include <QString>

#include <optional>

struct TWorkbookLock {
  QString FLockFile;  // full path of the lock file
  QString FHolder;    // who holds the workbook, as the lock file names it
  bool FStale = false;  // left behind by a program that no longer runs on this host
};

// The lock of the workbook at aFileName (a path with symbolic links resolved), if there is one.
// A lock is stale when it names this host, or no host, and no spreadsheet program runs here.
std::optional<TWorkbookLock> FindWorkbookLock(const QString& aFileName);

// This host's name, as lock files write it.
QString LocalHostName();
