/*
 * Runs one pass over the image folder on the scoring thread. Candidate files are listed; each is
 * copied into PROCESS and deleted from the image folder. A PDF is then converted and a .tiff
 * renamed, the file is scored frame by frame, and finally it is moved into DONE. Copies land
 * through a temporary file and a rename, and each changed folder is synced. On the first pass,
 * files left in PROCESS are split by PlanRecovery into originals, which return to the image
 * folder, and derived files, which are deleted.
 */
#include "score_pass.h"

#include <QCollator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "file_lock.h"
#include "file_log.h"
#include "image_component.h"
#include "score_driver.h"
#include "score_pipeline.h"
#include "score_thread.h"
#include "uPdfUtils.h"

namespace {

std::string Native(const QString& aPath) { return aPath.toStdString(); }

[[noreturn]] void ThrowErrno(const QString& aWhat, int aErr) {
  throw std::runtime_error(aWhat.toStdString() + ": " + std::strerror(aErr));
}

// lstat is used, so a dangling symbolic link still counts as existing.
bool FileExists(const QString& aPath) {
  struct stat st;
  return lstat(Native(aPath).c_str(), &st) == 0;
}

void RemoveIfPresent(const QString& aPath) {
  if (unlink(Native(aPath).c_str()) != 0 && errno != ENOENT)
    ThrowErrno(QStringLiteral("Cannot delete \"%1\"").arg(aPath), errno);
}

// Syncs the folder entry so that a rename survives a crash. A folder that cannot be opened, or an
// fsync error, is passed over silently.
void SyncFolder(const QString& aDir) {
  const int fd = open(Native(aDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

QString FolderOf(const QString& aPath) {
  const qsizetype slash = aPath.lastIndexOf(QLatin1Char('/'));
  // The trailing slash is kept: "/a/b.tif" gives "/a/", and a bare name gives ".".
  return slash < 0 ? QStringLiteral(".") : aPath.left(slash + 1);
}

bool SameContent(const QString& aA, const QString& aB) {
  QFile a(aA), b(aB);
  // Contents are compared in 64 KiB blocks, and only when the sizes are equal. A file that cannot
  // be opened counts as different.
  if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size()) return false;
  while (!a.atEnd()) {
    if (a.read(1 << 16) != b.read(1 << 16)) return false;
  }
  return true;
}

}  // namespace

QStringList ListCandidates(const QString& aDir, const QDateTime& aPassStart) {
  const std::string dir = Native(aDir);
  DIR* d = opendir(dir.c_str());
  if (!d) ThrowErrno(QStringLiteral("Cannot list the folder \"%1\"").arg(aDir), errno);
  const qint64 start = aPassStart.toMSecsSinceEpoch();
  QStringList names;
  const int dirFd = dirfd(d);
  while (dirent* e = readdir(d)) {
    const char* raw = e->d_name;
    const size_t len = std::strlen(raw);
    // Cheap test of the masks before any stat: the name must end in .tif, .tiff or .pdf.
    auto endsWith = [&](const char* aExt) {
      const size_t n = std::strlen(aExt);
      return len > n - 1 && strncasecmp(raw + len - n, aExt, n) == 0;
    };
    if (!endsWith(".tif") && !endsWith(".tiff") && !endsWith(".pdf")) continue;
    struct stat st;
    // fstatat follows symbolic links, so a link to a regular file is listed; anything else that is
    // not a regular file is skipped.
    if (fstatat(dirFd, raw, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    // Files of 2000 bytes or less are left for a later pass. So are files whose modification time
    // lies within 5 s either side of the pass start. Example: a file modified 3 s before the start
    // gives a difference of 3000, which is 5000 or less, so it is skipped.
    if (st.st_size <= 2000) continue;
    const qint64 mtime = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (std::llabs(mtime - start) <= 5000) continue;
    names << QString::fromLocal8Bit(raw);
  }
  closedir(d);

  // Names are sorted case-insensitively by the locale's collation. Names that collate equal, such
  // as "A.TIF" and "a.tif", keep only one entry.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(names.begin(), names.end(),
            [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  QStringList unique;
  for (const QString& name : names) {
    if (!unique.isEmpty() && collator.compare(unique.last(), name) == 0) continue;
    unique << name;
  }
  return unique;
}

QString PadNumber(int aNumber) {
  const QString digits = QString::number(aNumber);
  // Example: 7 gives "007" and 42 gives "042", but 1234 keeps only its first three digits, "123".
  return digits.size() >= 3 ? digits.left(3) : digits.rightJustified(3, QLatin1Char('0'));
}

// Example: base "scan" and frame 7 give "scan007.TIF".
QString PageFileName(const QString& aBase, int aFrameNo) {
  return aBase + PadNumber(aFrameNo) + QStringLiteral(".TIF");
}

void CopyFileReplace(const QString& aSource, const QString& aDest) {
  const std::string src = Native(aSource);
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) ThrowErrno(QStringLiteral("Cannot copy \"%1\"").arg(aSource), errno);
  // The temporary file sits beside the destination, so the rename stays within one file system.
  // Its leading dot makes PlanRecovery discard a leftover.
  std::string tmp = Native(FolderOf(aDest)) + "." + Native(QFileInfo(aDest).fileName()) + ".XXXXXX";
  const int out = mkstemp(tmp.data());
  if (out < 0) {
    const int err = errno;
    close(in);
    ThrowErrno(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(aSource, aDest), err);
  }
  // Closes both files and removes the partial temporary before throwing, so no half copy stays
  // under any name.
  auto fail = [&](int aErr) {
    close(in);
    close(out);
    unlink(tmp.c_str());
    ThrowErrno(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(aSource, aDest), aErr);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      // EINTR repeats the call; any other error abandons the copy.
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      done += w;
    }
  }
  // mkstemp creates the file with mode 0600, so the copy is given 0644. The data is synced before
  // the rename, so the destination never names an incomplete file.
  fchmod(out, 0644);
  if (fsync(out) != 0) fail(errno);
  close(in);
  if (close(out) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    ThrowErrno(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(aSource, aDest), err);
  }
  // rename replaces an existing destination in one step.
  if (rename(tmp.c_str(), Native(aDest).c_str()) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    ThrowErrno(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(aSource, aDest), err);
  }
  SyncFolder(FolderOf(aDest));
}

void MoveFileReplace(const QString& aSource, const QString& aDest) {
  // A rename on the same file system needs no copy. Only EXDEV falls back to copy then delete; if
  // the copy throws, the source stays in place.
  if (rename(Native(aSource).c_str(), Native(aDest).c_str()) == 0) {
    SyncFolder(FolderOf(aDest));
    return;
  }
  if (errno != EXDEV) ThrowErrno(QStringLiteral("Cannot move \"%1\" to \"%2\"").arg(aSource, aDest), errno);
  CopyFileReplace(aSource, aDest);
  RemoveIfPresent(aSource);
}

void ForceDirectories(const QString& aDir) {
  std::string path = Native(aDir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      ThrowErrno(QStringLiteral("Cannot create the folder \"%1\"").arg(aDir), errno);
  }
  struct stat st;
  // mkdir also reports EEXIST for a plain file, so this stat checks that a folder really stands at
  // the path.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("Cannot create the folder \"" + Native(aDir) + "\": a file of that name exists");
}

// Example: with "scan.pdf", "scan.TIF" and "scan001.TIF" present, the PDF is a source. "scan.TIF"
// is derived because a PDF shares its base. "scan001.TIF" is derived because its captured owner
// "scan" is the base of another file. Only names ending in exactly ".TIF" can be derived, so
// "x.tif" is always a source.
TRecoveryPlan PlanRecovery(const QStringList& aProcessFiles) {
  static const QRegularExpression source(QStringLiteral("\\.(tif|tiff|pdf)$"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression page(QStringLiteral("^(.*)\\d{3}\\.TIF$"));
  auto baseOf = [](const QString& aName) {
    const qsizetype dot = aName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? aName : aName.left(dot);
  };
  QStringList candidates;
  TRecoveryPlan plan;
  for (const QString& name : aProcessFiles) {
    if (name.startsWith(QLatin1Char('.')) || !source.match(name).hasMatch())
      plan.Discards << name;  // temporary files of an interrupted copy, and anything else
    else
      candidates << name;
  }
  QSet<QString> pdfBases;
  for (const QString& name : candidates)
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) pdfBases.insert(baseOf(name));
  for (const QString& name : candidates) {
    bool derived = false;
    if (name.endsWith(QStringLiteral(".TIF"))) {
      const QString base = baseOf(name);
      if (pdfBases.contains(base)) derived = true;
      const auto m = page.match(name);
      if (m.hasMatch()) {
        const QString owner = m.captured(1);
        for (const QString& other : candidates)
          if (other != name && baseOf(other) == owner) derived = true;
      }
    }
    (derived ? plan.Discards : plan.Sources) << name;
  }
  return plan;
}

void TScorePipeline::RecoverProcessFolder(const QString& aDir) {
  QStringList files;
  // Reads FProcDir, not aDir. Only regular files are taken, and links are not followed.
  if (DIR* d = opendir(Native(FProcDir).c_str())) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        files << QString::fromLocal8Bit(e->d_name);
    }
    closedir(d);
  }
  if (files.isEmpty()) return;
  const TRecoveryPlan plan = PlanRecovery(files);
  for (const QString& name : plan.Sources) {
    const QString from = FProcDir + name;
    QString to = aDir + name;
    // When an identical file of the same name is already in the image folder, the PROCESS copy is
    // dropped instead of being returned.
    if (FileExists(to) && SameContent(from, to)) {
      // The source was never deleted from the image folder; it is still waiting there.
      RemoveIfPresent(from);
      FileLog().WriteLog("RecoverFile: " + Native(name) + " is still in the image folder");
      continue;
    }
    const QFileInfo info(name);
    // A name clash with different content gets a suffix: "scan.pdf" returns as "scan
    // (recovered).pdf", then "scan (recovered 2).pdf", and so on.
    for (int n = 1; FileExists(to); ++n)
      to = aDir + info.completeBaseName() + QStringLiteral(" (recovered%1).").arg(n == 1 ? QString() : QStringLiteral(" %1").arg(n)) +
           info.suffix();
    MoveFileReplace(from, to);
    FileLog().WriteLog("RecoverFile: " + Native(from) + " returned as " + Native(to));
  }
  for (const QString& name : plan.Discards) {
    RemoveIfPresent(FProcDir + name);
    FileLog().WriteLog("RecoverFile: discarded " + Native(FProcDir + name));
  }
}

void TScorePipeline::ScoreDir(const QString& aDir) {
  bool firstPass = false;
  // FProcDir is set once, under the thread's lock. Only the call that sets it recovers leftovers
  // from PROCESS.
  FThread->Locked([&] {
    if (FProcDir.isEmpty()) {
      FProcDir = FAppPath + QStringLiteral("PROCESS/");
      firstPass = true;
    }
  });
  // The pass start is taken before the listing so that ListCandidates can measure the 5 s window
  // against it.
  const QDateTime curDT = QDateTime::currentDateTime();
  FHandOver.Clear();
  ForceDirectories(aDir + QStringLiteral("DONE/"));
  ForceDirectories(FProcDir);
  if (firstPass) RecoverProcessFolder(aDir);

  FileLog().WriteLog("Start Looking for Files");
  const QStringList list = ListCandidates(aDir, curDT);
  if (list.isEmpty()) return;
  QString found;
  for (const QString& name : list) found += name + QStringLiteral("\r\n");
  FileLog().WriteLog("FilesFound: " + Native(found));

  for (const QString& name : list) {
    // A false result means the thread is ending, so the pass stops. Names in the skip list are
    // passed over.
    if (!FThread->WaitWhilePaused()) return;
    if (InSkipList(name)) continue;
    if (!ProcessFile(aDir, name)) return;
  }
}

bool TScorePipeline::ProcessFile(const QString& aDir, const QString& aName) {
  const QString source = aDir + aName;
  const QString work = FProcDir + aName;
  const QString done = aDir + QStringLiteral("DONE/");

  // A file still open for writing is being saved by another program: leave it where it is.
  if (IsOpenForWriting(Native(source))) {
    AskLockedFile(aName);
    return FThread->WaitWhilePaused();
  }
  try {
    CopyFileReplace(source, work);
  } catch (const std::exception& e) {
    // The source stays in the image folder and is offered again at the next pass.
    FileLog().WriteLog(std::string("CopyFailed: ") + e.what());
    return true;
  }
  std::string deleteError;
  // drMissing, a file gone by the time of the delete, is treated like a successful delete, and the
  // copy is scored.
  const TDeleteResult deleted = DeleteFileChecked(Native(source), &deleteError);
  if (deleted == TDeleteResult::drRefused) {
    FileLog().WriteLog("DeleteFailed: " + Native(source) + ": " + deleteError);
    RemoveIfPresent(work);  // the file stays in the image folder; its copy is not needed
    AskLockedFile(aName);
    return FThread->WaitWhilePaused();
  }
  // The delete succeeded but a file of that name exists again. The user is asked, and the copy
  // already taken is still scored.
  if (deleted == TDeleteResult::drDeleted && FileExists(source)) {
    AskLockedFile(aName);
    if (!FThread->WaitWhilePaused()) return false;
  }

  const QFileInfo info(aName);
  const QString ext = QLatin1Char('.') + info.suffix().toUpper();
  const QString base = info.completeBaseName();
  const bool isPdf = ext == QStringLiteral(".PDF");
  const bool isTiff = ext == QStringLiteral(".TIFF");
  // A PDF is scored from a converted "<base>.TIF", and a .tiff is renamed to "<base>.TIF"; a .tif
  // keeps its name. Example: "Scan.Tiff" becomes "PROCESS/Scan.TIF".
  const QString tif = isPdf || isTiff ? FProcDir + base + QStringLiteral(".TIF") : work;

  if (isTiff) MoveFileReplace(work, tif);
  TImageScrollBox holder;
  QString failure;
  try {
    if (isPdf) {
      // The old conversion is removed first. ConvertPdfToTiff writes nothing for a document
      // without pages, so the check below would otherwise find a stale file.
      RemoveIfPresent(tif);
      ConvertPdfToTiff(Native(work), Native(tif));
      if (!FileExists(tif)) throw EPdfError("The PDF file has no pages");
    }
    FileLog().WriteLog("ScoreFile: " + Native(aName));
    holder.LoadFromFile(Native(tif));
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }

  if (!failure.isEmpty()) {
    // The file cannot be read: one error row for it, its files to DONE, and on to the next.
    FileLog().WriteLog("ScoreFile failed: " + Native(aName) + ": " + Native(failure));
    // The error row names the file as it will stand in DONE.
    const QString display = done + base + (isPdf ? QStringLiteral(".PDF") : QStringLiteral(".TIF"));
    if (!HandOverResult(ErrorResult(display, failure))) return false;
    if (isPdf) {
      MoveFileReplace(work, done + base + QStringLiteral(".PDF"));
      RemoveIfPresent(tif);
    } else {
      MoveFileReplace(tif, done + base + QStringLiteral(".TIF"));
    }
    return true;
  }
  return ScoreFrames(holder, tif, base, isPdf, work, done);
}

bool TScorePipeline::ScoreFrames(TImageScrollBox& aHolder, const QString& aTif, const QString& aBase, bool aIsPdf,
                                 const QString& aWork, const QString& aDone) {
  const int frames = aHolder.FrameCount();
  // Each frame is normalised, saved as its own page file such as "scan001.TIF", scored and moved
  // to DONE. The multi-page file follows only after the last page.
  if (frames > 1) {
    for (int i = 1; i <= frames; ++i) {
      if (!FThread->WaitWhilePaused()) return false;
      aHolder.SetCurrentFrame(i);
      MakeBlackWhite(aHolder);
      const QString page = PageFileName(aBase, i);
      aHolder.SaveToFile(Native(FProcDir + page));
      ScorePage(FProcDir + page, aDone + page);
      // A stop leaves the page file and its source in PROCESS. The recovery at a first pass later
      // discards the page and returns the original.
      if (FThread->StopRequested()) return false;
      MoveFileReplace(FProcDir + page, aDone + page);
    }
    if (aIsPdf) {
      MoveFileReplace(aWork, aDone + aBase + QStringLiteral(".PDF"));
      RemoveIfPresent(aTif);  // the multi-page conversion
    } else {
      MoveFileReplace(aTif, aDone + aBase + QStringLiteral(".TIF"));
    }
    return true;
  }
  // One frame: the engine converts a page that is not black and white itself.
  ScorePage(aTif, aDone + aBase + QStringLiteral(".TIF"));
  if (FThread->StopRequested()) return false;
  MoveFileReplace(aTif, aDone + aBase + QStringLiteral(".TIF"));
  // For a PDF, the one-page conversion lands in DONE as "<base>.TIF", and the original PDF lands
  // beside it.
  if (aIsPdf) MoveFileReplace(aWork, aDone + aBase + QStringLiteral(".PDF"));
  return true;
}
