// The scanner dialog over the real `test` device, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

#include "image_component.h"
#include "input_start.h"
#include "scanner.h"
#include "scanner_dialog.h"
#include "scanner_test_util.h"

using namespace SettingsValues;

namespace {

// Used both as the "Input" setting that picks the scanner and as the key under which Choices()
// stores that device's values, so the two uses must stay identical.
const QString kTester = QStringLiteral("Noname frontend-tester");

QVariant DeviceValue(TScanDevice& aDevice, const QString& aName) {
  for (const TScanOption& o : aDevice.Options())
    if (o.Name == aName) return o.Value;
  return {};
}

// Runs aBody inside the scanner component's dialog step, on the real TScannerDialog.
class TDrivenDialog : public IScanDialog {
 public:
  // Called with the dialog already shown and with the device; its result is returned unchanged
  // from Execute.
  std::function<bool(TScannerDialog&, TScanDevice&)> Body;
  bool Execute(TScanDevice& aDevice) override {
    // The dialog lives only for this call, so Body must do all its checks before it returns.
    TScannerDialog dialog(aDevice);
    dialog.show();
    return Body(dialog, aDevice);
  }
};

class ScannerDialogTest : public ::testing::Test {
 protected:
  // Image files go to the temporary folder, the library must load before the choices file is set,
  // and the choices file also lives in the temporary folder, so remembered values cannot carry
  // over between tests; every BatchEnded is recorded in FEnds.
  void SetUp() override {
    FHost.FSettings.FImgPath = FTmp.path();
    ASSERT_TRUE(FScanner.LoadLibrary());
    FScanner.Choices().SetFileName(FTmp.path() + "/scanner-choices.json");
    FInput = std::make_unique<TInputStart>(FHost, FScanner, &FDialogs);
    QObject::connect(FInput.get(), &TInputStart::BatchEnded, [this](const TBatchEnd& e) { FEnds.push_back(e); });
  }
  // Counting from the size before the call makes a second Scan in the same test wait for its own
  // batch end, not an earlier one.
  void Scan() {
    const std::size_t before = FEnds.size();
    FHost.Set("Input", kTester);
    // The scanner UI setting makes the scan go through the dialog given to SetDialog, which these
    // tests drive.
    FHost.Set("ScannerInf", ShowScannerUI);
    FInput->StartInput();
    ASSERT_TRUE(WaitFor([&] { return FEnds.size() > before; }));
  }

  QTemporaryDir FTmp;
  TRecordingHost FHost;
  TRecordingDialogs FDialogs;
  TSaneScanner FScanner;
  std::unique_ptr<TInputStart> FInput;
  std::vector<TBatchEnd> FEnds;
};

TEST_F(ScannerDialogTest, BuiltFromTheDeviceOptionsAndChangesReachTheDevice) {
  TDrivenDialog driven;
  driven.Body = [](TScannerDialog& d, TScanDevice& dev) {
    // Each control is found by an object name equal to the option name, plus the page-size list
    // and the scan and cancel buttons.
    for (const char* name : {"source", "mode", "depth", "resolution", "tl-x", "tl-y", "br-x", "br-y", "page-size",
                             "test-picture", "scan", "cancel"})
      EXPECT_NE(d.findChild<QWidget*>(name), nullptr) << name;

    // Choosing a value in a list sets it on the device and the form follows.
    auto* mode = d.findChild<QComboBox*>("mode");
    EXPECT_TRUE(mode->findText("Color") >= 0);
    mode->setCurrentIndex(mode->findText("Color"));
    // setCurrentIndex alone does not emit activated, so it is emitted by hand as a user's choice
    // would; processEvents then lets the dialog apply it to the device.
    emit mode->activated(mode->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(DeviceValue(dev, "mode").toString(), "Color");
    // The control is looked up again rather than reusing mode, in case the form rebuilt its
    // widgets after the device changed.
    EXPECT_EQ(d.findChild<QComboBox*>("mode")->currentText(), "Color");

    // The page-size list sets the scan area (the device rounds to whole millimetres).
    auto* size = d.findChild<QComboBox*>("page-size");
    EXPECT_EQ(size->currentText(), "Custom");
    d.ApplyPageSize("US Letter");
    QApplication::processEvents();
    // US Letter is 8.5 x 11 in, which is 215.9 x 279.4 mm; the 1.0 tolerance covers the rounding
    // to whole millimetres.
    EXPECT_NEAR(DeviceValue(dev, "br-x").toDouble(), 215.9, 1.0);
    EXPECT_NEAR(DeviceValue(dev, "br-y").toDouble(), 279.4, 1.0);
    EXPECT_EQ(d.findChild<QComboBox*>("page-size")->currentText(), "US Letter");
    EXPECT_NEAR(d.findChild<QDoubleSpinBox*>("br-y")->value(), 279.4, 1.0);

    // A number typed into a spin box.
    auto* res = d.findChild<QDoubleSpinBox*>("resolution");
    // Resolution may appear as either a double or an integer spin box, so both are tried before
    // failing.
    QSpinBox* resInt = d.findChild<QSpinBox*>("resolution");
    if (res) res->setValue(75.0);
    else if (resInt) resInt->setValue(75);
    else ADD_FAILURE() << "no resolution control";
    QApplication::processEvents();
    EXPECT_EQ(DeviceValue(dev, "resolution").toDouble(), 75.0);

    mode = d.findChild<QComboBox*>("mode");
    // The mode is switched to Gray first; depth 1 is then chosen from the depth list and must
    // reach the device.
    mode->setCurrentIndex(mode->findText("Gray"));
    emit mode->activated(mode->currentIndex());
    QApplication::processEvents();
    auto* depth = d.findChild<QComboBox*>("depth");
    depth->setCurrentIndex(depth->findText("1"));
    emit depth->activated(depth->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(DeviceValue(dev, "depth").toInt(), 1);
    return true;
  };
  FScanner.SetDialog(&driven);
  Scan();
  // On failure, the batch's message is printed with the reason.
  ASSERT_EQ(FEnds.back().Reason, TBatchEnd::brDone) << FEnds.back().Message.toStdString();

  // The page was scanned with the dialog's values: US Letter at 75 dpi.
  ASSERT_EQ(FHost.ScanCount, 1);
  TImageScrollBox box;
  box.LoadFromFile(FInput->LastSavedFile().toStdString());
  // 8.5 in at 75 dpi is 637.5 pixels, hence 638 with ±2; 11 in gives 825, which lies within 823
  // ±4.
  EXPECT_NEAR(box.Graphic().Width(), 638, 2);
  EXPECT_NEAR(box.Graphic().Height(), 823, 4);

  // And they are remembered for the device.
  bool sawLetter = false;
  // The last "br-y" entry stored for kTester decides; the test expects US Letter's 279.4 mm,
  // remembered from the dialog.
  for (const auto& [name, value] : FScanner.Choices().Get(kTester))
    if (name == "br-y") sawLetter = std::abs(value.toDouble() - 279.4) < 1.0;
  EXPECT_TRUE(sawLetter);
}

TEST_F(ScannerDialogTest, RunnerScansOnScanAndEndsTheBatchOnCancel) {
  TScannerDialogRunner runner;
  FScanner.SetDialog(&runner);
  auto press = [](const char* aButton) {
    // The timer is queued before Scan, so it fires 50 ms later inside the modal dialog's own event
    // loop; an ASSERT here leaves only the lambda.
    QTimer::singleShot(50, [aButton] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      auto* b = modal->findChild<QPushButton*>(aButton);
      ASSERT_NE(b, nullptr);
      b->click();
    });
  };
  // Cancel must end the batch as cancelled with no page scanned; the following Scan then presses
  // "scan" and expects exactly one page.
  press("cancel");
  Scan();
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brCancelled);
  EXPECT_EQ(FHost.ScanCount, 0);

  press("scan");
  Scan();
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brDone);
  EXPECT_EQ(FHost.ScanCount, 1);
  // Neither run may raise a message box.
  EXPECT_TRUE(FDialogs.Messages.empty());
}

}  // namespace
