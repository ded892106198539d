#pragma once
// The input start and the saving of scanned pages.
//
// The main window keeps one TInputStart beside its TSaneScanner and implements IInputHost:
//
//   FScanner = std::make_unique<TSaneScanner>();           // window creation
//   FScanner->LoadLibrary();
//   FScanner->Choices().SetFileName(QString::fromStdString(AppPath()) + "scanner-choices.json");
//   FScanner->SetDialog(&FScannerDialog);                  // TScannerDialogRunner (scanner_dialog.h)
//   FInputStart = std::make_unique<TInputStart>(*this, *FScanner, &FDialogs);
//   ...
//   FInputStart->StartInput();                             // from PrepareOutput and the Edit path
//
// StartInput reads "Input" and "ScannerInf" from the host's settings. Folder mode ("Just read the
// folder") hides START and shows the note; scanner mode shows START as "Click here to  SCAN",
// focuses it, and starts a batch on the first device whose product name equals "Input". In
// both modes a paused scoring thread is resumed on the image folder + "/". A batch that is
// already running goes on undisturbed.
//
// Each page of a batch arrives in SaveAcquiredPage on the main thread and is written to the
// image folder as "Qx" + YYYYMMDDHHNNSSzzz + ".tif" (1-bit, resolutions estimated from the
// pixel size). The file appears under its final name only when complete: it is written as
// ".Qx<stamp>.tif.part" and renamed. A page that cannot be saved, a device error and an empty
// feeder end the batch with a message through IUserDialogs; saved pages stay.

#include <QObject>
#include <QString>

#include "file_log.h"
#include "image_component.h"
#include "scanner.h"
#include "settings.h"
#include "user_dialogs.h"

// What StartInput and SaveAcquiredPage need of the main window. Called on the main thread.
class IInputHost {
 public:
  virtual ~IInputHost() = default;
  // The loaded settings ("Input", "ScannerInf" and FImgPath).
  virtual const TSettings& Settings() const = 0;
  // btnStart hidden.
  virtual void HideStartButton() = 0;
  // btnStart shown with this caption and made the active control.
  virtual void ShowStartButton(const QString& aCaption) = 0;
  // lblNote shown with this text / hidden.
  virtual void ShowNote(const QString& aText) = 0;
  virtual void HideNote() = 0;
  virtual bool IsScoreThreadPaused() const = 0;
  // Sets the scoring thread's folder (with a trailing "/") and resumes it.
  virtual void ResumeScoreThread(const QString& aScoreDir) = 0;
  // FScanCount + 1.
  virtual void IncrementScanCount() = 0;
  // Redisplays the three counters.
  virtual void UpdateStatus() = 0;
};

inline const QString ScanCaption = QStringLiteral("Click here to  SCAN");
inline const QString FolderNote = QStringLiteral(
    "Scan .pdf or .tif images (200 dpi, black/white) into the image directory using your scanner\r\n"
    " or scanner software.\r\n");


// What a "ScannerInf" value asks for. Texts are compared exactly; any other text changes
// nothing and asks for no feeder.
struct TScannerInterface {
  bool SetsShowUI = false;  // false: ShowUI stays as it is
  bool ShowUI = true;
  bool AutoFeed = false;
};
TScannerInterface ParseScannerInf(const QString& aValue);

// "Qx" + the 17-digit stamp + ".tif", under aImgPath + "/".
QString ScanFileName(const QString& aImgPath, const TLocalTime& aTime);

class TInputStart : public QObject {
  Q_OBJECT

 public:
  // aDialogs may be null (no messages). aClock gives the time of the file names.
  // The scanner must outlive this object; the host too.
  TInputStart(IInputHost& aHost, TSaneScanner& aScanner, IUserDialogs* aDialogs, TLogClock aClock = LocalNow);
  ~TInputStart() override;

  void StartInput();

  // Saves one page; sets aCancel to end the batch when the page cannot be saved.
  void SaveAcquiredPage(TSaneScanner& aSender, int aIndex, TDibGraphic& aImage, bool& aCancel);

  // The full name of the last page saved (empty before the first).
  const QString& LastSavedFile() const { return FLastName; }

 signals:
  // After every batch, when its messages have been shown.
  void BatchEnded(const TBatchEnd& aEnd);

 private:
  void OnBatchEnded(const TBatchEnd& aEnd);
  QString NextFileName(const QString& aImgPath);

  IInputHost& FHost;
  TSaneScanner& FScanner;
  IUserDialogs* FDialogs;
  TLogClock FClock;
  QString FLastName;
  bool FSaveFailed = false;  // the batch was ended by a page that could not be saved
};
