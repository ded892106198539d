#pragma once
// The scanner dialog shown before a batch when the source's ShowUI is true. It is built from
// the open device's options: source, mode, depth, resolution, the scan area (with a page-size
// choice over tl-x/tl-y/br-x/br-y) and every other option the device offers, grouped as the
// device groups them. Each change is sent to the device at once and the form is read back, so
// it always shows what the device will use. Scan starts the batch; Cancel ends it.
// The scanner component remembers the values per device when Scan is pressed.
//
// Each option's control is named after the option ("mode", "resolution", "br-y", ...); the
// page-size list is "page-size", the buttons "scan" and "cancel", the message line "status".

#include <QDialog>
#include <QPointer>
#include <QString>

#include "scanner.h"

class QLabel;
class QVBoxLayout;
class QWidget;

class TScannerDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TScannerDialog(TScanDevice& aDevice, QWidget* aParent = nullptr);

  // Page sizes offered over the scan area, in mm (width, height).
  struct TPageSize {
    QString Name;
    double Width;
    double Height;
  };
  static const std::vector<TPageSize>& PageSizes();

  // Sends one value to the device and rebuilds the form (used by the controls; tests may call it).
  void ApplyOption(const QString& aName, const QVariant& aValue);
  // Sets the scan area to a page size of PageSizes() by name, or "Maximum".
  void ApplyPageSize(const QString& aName);

 private:
  void Rebuild();
  void AddPageSizeRow(QVBoxLayout* aLayout, const std::vector<TScanOption>& aOptions);

  TScanDevice& FDevice;
  QPointer<QWidget> FForm;
  QVBoxLayout* FFormHolder = nullptr;
  QLabel* FStatus = nullptr;
  QString FStatusText;
};

// The dialog as the scanner component calls it; parent may be null.
class TScannerDialogRunner : public IScanDialog {
 public:
  explicit TScannerDialogRunner(QWidget* aParent = nullptr) : FParent(aParent) {}
  bool Execute(TScanDevice& aDevice) override;

 private:
  QPointer<QWidget> FParent;
};
