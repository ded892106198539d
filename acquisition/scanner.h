#pragma once
// The scanner component: scanning through SANE.
//
// One TSaneScanner lives for the whole run (the main window owns it). It is used from the main
// thread only; pages are read on a worker thread of its own and handed to OnAcquire on the main
// thread, one at a time, while the worker waits. The usual sequence is:
//
//   TSaneScanner scanner;                  // once, at window creation
//   scanner.LoadLibrary();                 // sane_init; false leaves the source list empty
//   scanner.OnAcquire = ...;               // called once per page, on the main thread
//   ...
//   scanner.SetSelectedSourceIndex(i);     // a device of SourceList()
//   scanner.SelectedSource()->ShowUI = b;  // our own scanner dialog before the batch, or not
//   scanner.SetLoaded(true);               // sane_open, then the remembered choices
//   scanner.SetAutoFeed(true);             // optional: the device's feeder source
//   scanner.SetEnabled(true);              // returns at once; the batch runs from the event loop
//
// A batch ends at SANE_STATUS_NO_DOCS, after one page from a flatbed, on a device error, when
// OnAcquire sets its cancel flag, or when the scanner dialog is cancelled. The component then
// closes the device, resets its SANE connection (sane_exit, sane_init), forgets its source list
// (the selected index survives) and emits BatchEnded. A new batch needs SetLoaded and
// SetEnabled again.
//
// Device names, vendor and model strings and option values come from the backends; they are
// only displayed and compared, never used to build paths or commands.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "image_component.h"
#include "scanner_choices.h"

// One SANE device as the source list shows it.
class TSaneSource {
 public:
  QString Name;    // the SANE device name, e.g. "test:0"
  QString Vendor;  // e.g. "Noname"
  QString Model;   // e.g. "frontend-tester"
  QString Type;    // e.g. "virtual device"
  // Shown before the batch: our scanner dialog (true) or none (false). True for a device that
  // was just enumerated.
  bool ShowUI = true;

  // Vendor and model, e.g. "Noname frontend-tester": the text the settings store as "Input".
  QString ProductName() const;
};

// The result of a capability request (SetAutoFeed).
enum TCapabilityRet { crSuccess, crUnsupported, crInvalidState, crFailure };

// One option of an open device, read from its descriptor and current value.
struct TScanOption {
  enum TKind { okBool, okInt, okFixed, okString, okButton, okGroup };
  enum TConstraint { ocNone, ocRange, ocWordList, ocStringList };

  int Index = 0;  // SANE option number
  QString Name;   // e.g. "mode", "resolution", "tl-x"; empty for groups
  QString Title;
  QString Description;
  QString Group;  // title of the group the option sits in
  TKind Kind = okInt;
  QString Unit;   // "mm", "dpi", "%", "bit", "px", "us" or empty
  int Count = 1;  // number of values (arrays have more than one)
  bool Active = true;
  bool Settable = true;  // soft-selectable
  bool Advanced = false;
  TConstraint Constraint = ocNone;
  double Min = 0, Max = 0, Quant = 0;  // ocRange, in the option's own numbers
  QList<double> Words;                 // ocWordList
  QStringList Strings;                 // ocStringList
  QVariant Value;  // bool, int, double (fixed) or QString; invalid for buttons, groups, arrays

  // A single value the user can choose (what the scanner dialog shows and the choices keep).
  bool IsChoice() const {
    return Active && Settable && Count == 1 && Kind != okGroup && Kind != okButton && !Name.isEmpty();
  }
};

// The result of setting one option.
struct TOptionSetResult {
  bool Ok = false;
  bool ReloadOptions = false;  // other options may have changed: read them again
  bool Inexact = false;        // the device rounded the value; read it back
  QString Message;             // why it failed
};

// The options of the open device, for the scanner dialog and the remembered choices. Valid
// only while the device is open and no page is being read.
class TScanDevice {
 public:
  virtual ~TScanDevice() = default;
  virtual QString ProductName() const = 0;
  virtual QString DeviceName() const = 0;
  virtual std::vector<TScanOption> Options() = 0;
  // aValue: bool, int, double or text as the option's kind wants (numbers convert). Buttons
  // ignore the value and are pressed.
  virtual TOptionSetResult SetOption(const QString& aName, const QVariant& aValue) = 0;
};

// The scanner dialog that stands before a batch when the source's ShowUI is true. Returns true
// to scan, false to cancel the batch. It may change the device's options.
class IScanDialog {
 public:
  virtual ~IScanDialog() = default;
  virtual bool Execute(TScanDevice& aDevice) = 0;
};

// How a batch ended.
struct TBatchEnd {
  enum TReason {
    brDone,         // every page read: flatbed page, or feeder empty after at least one page
    brFeederEmpty,  // the feeder had no page at all
    brCancelled,    // the dialog was cancelled or OnAcquire asked to stop
    brDeviceError,  // the device reported an error (unplugged, jammed, I/O error, ...)
    brBadPage,      // the device delivered a page that cannot be used (no lines, too large)
    brStopped       // the component was destroyed during the batch
  };
  TReason Reason = brDone;
  int Pages = 0;        // pages handed to OnAcquire and not cancelled
  QString Product;      // product name of the device
  QString Message;      // the device's status text for errors
};

class TSaneScanner : public QObject {
  Q_OBJECT

 public:
  explicit TSaneScanner(QObject* aParent = nullptr);
  // Cancels a running batch, waits for the worker and closes SANE.
  ~TSaneScanner() override;

  // sane_init. True when SANE answered; false leaves SourceCount at 0.
  bool LoadLibrary();
  bool LibraryLoaded() const { return FLibraryLoaded; }

  // Devices in sane_get_devices order, enumerated on first use and again after each reset.
  int SourceCount();
  TSaneSource& Source(int aIndex);
  // Product names in enumeration order (the wizard's scanner list).
  QStringList SourceList();

  int SelectedSourceIndex() const { return FSelected; }
  // Ignored while a batch runs.
  void SetSelectedSourceIndex(int aIndex);
  TSaneSource* SelectedSource();

  // Open (true) or close (false) the selected device. Opening applies the remembered choices
  // of the device. A device that cannot be opened stays closed (the reason is logged).
  bool Loaded() const { return FHandle != nullptr; }
  void SetLoaded(bool aLoaded);

  // Selects the device's feeder source ("source" entry naming ADF or a feeder). Only while the
  // device is open and no batch runs (crInvalidState otherwise); crUnsupported without feeder.
  TCapabilityRet SetAutoFeed(bool aAutoFeed);

  // True from SetEnabled(true) until the batch has ended.
  bool Enabled() const { return FEnabled; }
  // true: when the device is open and no batch runs, starts a batch (returns at once).
  // false: cancels a running batch.
  void SetEnabled(bool aEnabled);

  // The dialog shown for ShowUI; without one the batch starts at once.
  void SetDialog(IScanDialog* aDialog) { FDialog = aDialog; }
  // The remembered choices per device; a file name keeps them beyond the run.
  TScanChoices& Choices() { return FChoices; }

  // Called once per page on the main thread; aImage may be taken (moved) by the handler. Set
  // aCancel to stop the batch after this page.
  std::function<void(TSaneScanner& aSender, int aIndex, TDibGraphic& aImage, bool& aCancel)> OnAcquire;

 signals:
  void BatchEnded(const TBatchEnd& aEnd);

 private:
  class TOpenDevice;
  struct TPageHandOff;

  void EnumerateSources();
  void RunBatch();
  void WorkerLoop(bool aFeeder);
  void DeliverPage(int aIndex);
  void FinishBatch(TBatchEnd aEnd);
  void ResetConnection();

  bool FLibraryLoaded = false;
  bool FEnumerated = false;
  std::vector<TSaneSource> FSources;
  int FSelected = -1;
  void* FHandle = nullptr;  // SANE_Handle of the open device
  std::unique_ptr<TOpenDevice> FDevice;
  QString FOpenProduct;
  bool FEnabled = false;
  IScanDialog* FDialog = nullptr;
  TScanChoices FChoices;

  std::thread FWorker;
  std::mutex FLock;
  std::condition_variable FWake;
  std::atomic<bool> FStop{false};
  std::unique_ptr<TPageHandOff> FHandOff;  // guarded by FLock
  bool FWorkerDone = false;                 // guarded by FLock
};

// True for a "source" entry that names a document feeder.
bool IsFeederSource(const QString& aSource);
