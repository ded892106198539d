/*
 * Starts input as the settings ask and saves each page of a scanner batch as a TIFF file in the
 * image folder. StartInput either switches the window to folder mode, or selects, opens and
 * enables the scanner source whose product name equals "Input". The scanner then calls
 * SaveAcquiredPage through OnAcquire once per page. Each page gets a timestamp name from
 * NextFileName and is written through a hidden temporary file. A failed save cancels the batch and
 * sets FSaveFailed; OnBatchEnded reads and clears that flag so that the batch-end message does not
 * follow the save error.
 */
#include "input_start.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "resolution.h"

namespace {

// Left-pads with '0' to aWidth and cuts longer texts to their first aWidth characters.
QString Pad(int aValue, int aWidth) {
  const QString text = QString::number(aValue);
  return QString(std::max<qsizetype>(0, aWidth - text.size()), QLatin1Char('0')) + text.left(aWidth);
}

// strerror(errno) is read here, so callers build the error before close or unlink can change
// errno.
std::runtime_error SysError(const std::string& aWhat) { return std::runtime_error(aWhat + ": " + std::strerror(errno)); }

// Writes aData to aFileName so that the name appears only with the complete file: the data go to
// a hidden ".part" name beside it (which the folder pipeline does not take), are flushed to
// disk, and the file is renamed. An existing file of that name is never replaced.
void WriteNewFileAtomically(const QString& aFileName, const std::string& aData) {
  const QFileInfo info(aFileName);
  const std::string finalName = aFileName.toStdString();
  const std::string tempName = (info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part")).toStdString();

  // O_TRUNC lets a .part file left behind by an earlier failed attempt be overwritten rather than
  // appended to.
  const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw SysError("Cannot create \"" + tempName + "\"");
  std::size_t done = 0;
  while (done < aData.size()) {
    const ssize_t n = ::write(fd, aData.data() + done, aData.size() - done);
    // A write interrupted by a signal is retried; a zero-byte write counts as a failure, which
    // keeps the loop from spinning forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto err = SysError("Cannot write \"" + tempName + "\"");
      ::close(fd);
      ::unlink(tempName.c_str());
      throw err;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data are flushed before the rename, so the final name appears only after the contents have
  // reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const auto err = SysError("Cannot write \"" + tempName + "\"");
    ::unlink(tempName.c_str());
    throw err;
  }
  // With RENAME_NOREPLACE the rename fails with EEXIST when the final name exists; the temporary
  // file is then removed and an error is thrown.
  int rc = ::renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, finalName.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace rename: a hard link also refuses an existing name.
    rc = ::link(tempName.c_str(), finalName.c_str());
    // After a successful link both names point to the file, so the hidden name is removed; if the
    // link fails, the block below removes it.
    if (rc == 0) ::unlink(tempName.c_str());
  }
  if (rc != 0) {
    const auto err = SysError("Cannot rename \"" + tempName + "\" to \"" + finalName + "\"");
    ::unlink(tempName.c_str());
    throw err;
  }
}

}  // namespace

// Unknown or empty text gives SetsShowUI false, so StartInput leaves the source's ShowUI unchanged
// and asks for no feeder.
TScannerInterface ParseScannerInf(const QString& aValue) {
  if (aValue == SettingsValues::ShowScannerUI) return {true, true, false};
  if (aValue == SettingsValues::HideScannerUI) return {true, false, false};
  if (aValue == SettingsValues::ShowScannerUIWithFeeder) return {true, true, true};
  if (aValue == SettingsValues::HideScannerUIWithFeeder) return {true, false, true};
  return {false, true, false};
}

// Each field is zero-padded to a fixed width, for example Month 3 becomes "03" and Millisecond 7
// becomes "007"; the widths 4+2+2+2+2+2+3 give the 17 digits.
QString ScanFileName(const QString& aImgPath, const TLocalTime& aTime) {
  return aImgPath + QStringLiteral("/Qx") + Pad(aTime.Year, 4) + Pad(aTime.Month, 2) + Pad(aTime.Day, 2) +
         Pad(aTime.Hour, 2) + Pad(aTime.Minute, 2) + Pad(aTime.Second, 2) + Pad(aTime.Millisecond, 3) +
         QStringLiteral(".tif");
}

TInputStart::TInputStart(IInputHost& aHost, TSaneScanner& aScanner, IUserDialogs* aDialogs, TLogClock aClock)
    : FHost(aHost), FScanner(aScanner), FDialogs(aDialogs), FClock(std::move(aClock)) {
  // The callback captures this; the destructor clears OnAcquire so the scanner cannot call into a
  // destroyed object.
  FScanner.OnAcquire = [this](TSaneScanner& aSender, int aIndex, TDibGraphic& aImage, bool& aCancel) {
    SaveAcquiredPage(aSender, aIndex, aImage, aCancel);
  };
  connect(&FScanner, &TSaneScanner::BatchEnded, this, &TInputStart::OnBatchEnded);
}

TInputStart::~TInputStart() { FScanner.OnAcquire = nullptr; }

void TInputStart::StartInput() {
  const TSettings& settings = FHost.Settings();
  const QString input = settings.Value(SettingsKeys::Input);
  if (input == SettingsValues::JustReadTheFolder) {
    FHost.HideStartButton();
    FHost.ShowNote(FolderNote);
  } else {
    // match stays -1 when "Input" is empty or no source has that product name; the scanner is then
    // left alone, but START is still shown.
    int match = -1;
    if (!input.isEmpty()) {
      for (int i = 0; i < FScanner.SourceCount(); ++i) {
        if (FScanner.Source(i).ProductName() == input) {
          match = i;
          break;
        }
      }
    }
    // A batch that is still running goes on; nothing new starts.
    if (match >= 0 && !FScanner.Enabled()) {
      // The order matters: SetLoaded opens the selected source, SetAutoFeed needs an open device
      // that is not yet enabled, and ShowUI must be set before SetEnabled queues the batch that
      // reads it.
      FScanner.SetSelectedSourceIndex(match);
      const TScannerInterface inf = ParseScannerInf(settings.Value(SettingsKeys::ScannerInf));
      if (inf.SetsShowUI) FScanner.SelectedSource()->ShowUI = inf.ShowUI;
      FScanner.SetLoaded(true);
      if (inf.AutoFeed) FScanner.SetAutoFeed(true);  // a device without feeder scans its flatbed
      FScanner.SetEnabled(true);
    }
    FHost.HideNote();
    FHost.ShowStartButton(ScanCaption);
  }
  // The scoring thread is resumed only when an image folder is set; it gets the folder with a
  // trailing "/".
  if (!settings.FImgPath.isEmpty() && FHost.IsScoreThreadPaused())
    FHost.ResumeScoreThread(settings.FImgPath + QLatin1Char('/'));
}

// Polls every 200 microseconds until the clock gives a name that differs from the last page's name
// and is not on disk. It gives up with an exception after five seconds.
QString TInputStart::NextFileName(const QString& aImgPath) {
  // Two pages within one millisecond would share a name: wait for the next millisecond.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const QString name = ScanFileName(aImgPath, FClock());
    if (name != FLastName && !QFileInfo::exists(name)) return name;
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("No free file name for the scanned page in \"" + aImgPath.toStdString() + "\"");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void TInputStart::SaveAcquiredPage(TSaneScanner&, int, TDibGraphic& aImage, bool& aCancel) {
  aCancel = false;
  const QString imgPath = FHost.Settings().FImgPath;
  QString name;
  try {
    if (imgPath.isEmpty())
      throw std::runtime_error("The image directory is not set. Choose it in the settings (Edit).");
    // The holder takes ownership of the page; aImage is moved out and is empty afterwards.
    TImageScrollBox holder;
    holder.SetSingleFrame(std::move(aImage));
    name = NextFileName(imgPath);
    // FLastName is set before writing, so the next page avoids this name even if the write fails.
    FLastName = name;
    FileLog().WriteLog(("SaveFile: " + name).toStdString(), true);

    TDibGraphic& page = holder.Graphic();
    ConvertToBlackWhite(page);
    // The resolution written to the TIFF is derived only from the page's pixel dimensions, not
    // from the scanner settings.
    page.SetXDotsPerInch(EstimateXDpi(page.Width(), page.Height()));
    page.SetYDotsPerInch(EstimateYDpi(page.Width(), page.Height()));
    WriteNewFileAtomically(name, EncodeTiff(page));
  } catch (const std::exception& e) {
    // Every further page would fail the same way: stop the scanner, keep what was saved.
    aCancel = true;
    // OnBatchEnded reads this flag and suppresses its own message, so the user sees only the save
    // error.
    FSaveFailed = true;
    const QString reason = QString::fromStdString(e.what());
    FileLog().WriteLog(("SaveError: " + reason).toStdString(), true);
    if (FDialogs)
      FDialogs->MessageDlg(QStringLiteral("The scanned page could not be saved%1.\n%2\n\n"
                                          "Scanning has stopped; the pages saved before are in the image directory.")
                               .arg(name.isEmpty() ? QString() : QStringLiteral(" as \"%1\"").arg(name), reason),
                           TMsgKind::mkError, TMsgButtons::mbOK);
    return;
  }
  // The scan count rises only for pages that were actually written.
  FHost.IncrementScanCount();
  FHost.UpdateStatus();
}

void TInputStart::OnBatchEnded(const TBatchEnd& aEnd) {
  // Reading and clearing the flag here means the next batch starts without a stale failure.
  const bool saveFailed = FSaveFailed;
  FSaveFailed = false;
  if (FDialogs && !saveFailed) {
    const QString saved =
        aEnd.Pages == 1 ? QStringLiteral("1 page of this batch was saved in the image directory.")
                        : QStringLiteral("%1 pages of this batch were saved in the image directory.").arg(aEnd.Pages);
    switch (aEnd.Reason) {
      case TBatchEnd::brFeederEmpty:
        FDialogs->MessageDlg(QStringLiteral("The document feeder of %1 is empty.\nPut the answer sheets into the "
                                            "feeder and click the SCAN button again.")
                                 .arg(aEnd.Product),
                             TMsgKind::mkWarning, TMsgButtons::mbOK);
        break;
      case TBatchEnd::brDeviceError:
        FDialogs->MessageDlg(QStringLiteral("Scanning with %1 stopped: %2.\n%3\n\nCheck that the scanner is "
                                            "switched on and connected, then scan the remaining sheets again.")
                                 .arg(aEnd.Product, aEnd.Message, saved),
                             TMsgKind::mkError, TMsgButtons::mbOK);
        break;
      case TBatchEnd::brBadPage:
        FDialogs->MessageDlg(QStringLiteral("Scanning with %1 stopped: %2.\n%3")
                                 .arg(aEnd.Product, aEnd.Message, saved),
                             TMsgKind::mkError, TMsgButtons::mbOK);
        break;
      // Other reasons, such as brDone, brCancelled and brStopped, show no message.
      default:
        break;
    }
  }
  // The signal is sent for every batch, including one ended by a save failure.
  emit BatchEnded(aEnd);
}
