#pragma once
// The setup wizard: four pages (Output, Image directory, Input, Other settings) walked with one
// Continue button, written into the settings section "MAIN" on Finish.
//
// The main window opens it in two ways, modally each time on a new instance:
//   first START:  TformWizard w(host, dialogs, this); w.exec();                  (page 0)
//   Edit button:  TformWizard w(host, dialogs, this); w.StartOnImageDirPage(); w.exec();
// exec() returns Accepted after Finish wrote the settings, Rejected when the window was closed
// without writing. Errors of OpenFile and of the settings file are shown through
// IUserDialogs::ShowError and keep the wizard open.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "settings.h"
#include "user_dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QWidget;

// What the wizard needs of the main window.
class IWizardHost {
 public:
  virtual ~IWizardHost() = default;

  // The main window's in-memory settings, or nullptr while it has none yet.
  virtual const TSettings* WizardSettings() const = 0;
  // Makes aFileName the output file of the run. Throws std::exception with a text for the
  // user when the file cannot be opened.
  virtual void OpenFile(const QString& aFileName) = 0;
  // Product names of the scanner sources in enumeration order; empty when there are none.
  virtual QStringList ScannerSourceNames() = 0;
  // Full path of the settings file (program folder and the settings file name).
  virtual QString SettingsFilePath() const = 0;
};

// The stored texts of the choices; the other parts compare them exactly.
namespace WizardTexts {
inline const QString& ExcelOutput = SettingsValues::ExcelOutput;
inline const QString& TextOutput = SettingsValues::TextOutput;
inline const QString& JustReadTheFolder = SettingsValues::JustReadTheFolder;
inline const QString Continue = QStringLiteral("Continue");
inline const QString Finish = QStringLiteral("Finish");
// The scanner-interface items, in list order (the apostrophe is U+2019).
QStringList ScannerInterfaces();
}  // namespace WizardTexts

class TformWizard : public QDialog {
  Q_OBJECT

 public:
  // The section the wizard writes.
  static inline const QString SettingsSection = QStringLiteral("MAIN");

  TformWizard(IWizardHost& aHost, IUserDialogs& aDialogs, QWidget* aParent = nullptr);

  // The Edit button's opening: start on the Image directory page with Continue enabled,
  // without passing through the Output page. Call before showing the wizard.
  void StartOnImageDirPage();

  void done(int aResult) override;

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  void BuildOutputPage(QWidget* aPage);
  void BuildImageDirPage(QWidget* aPage);
  void BuildInputPage(QWidget* aPage);
  void BuildOtherPage(QWidget* aPage);
  void ShowTrackTip(QSlider* aTrack);

  void FormShow();
  void FormClose();
  void btnContinueClick();
  void btnImageDirClick();
  void cbbScannerDropDown();
  void PageControl1Change();
  void trcPageLengthChange();
  void trcBubbleChange();
  void trcRegistrationChange();
  // Writes the choices; false (with the error shown) when the settings file refused a write.
  bool Finish();

  IWizardHost& FHost;
  IUserDialogs& FDialogs;

  QStackedWidget* PageControl1 = nullptr;
  QPushButton* btnContinue = nullptr;
  QRadioButton* rdBtnExcel = nullptr;
  QRadioButton* rdBtnCsv = nullptr;
  QLineEdit* edtDir = nullptr;
  QPushButton* btnImageDir = nullptr;
  QComboBox* cbbScanner = nullptr;
  QComboBox* cbbScannerInterface = nullptr;
  QLabel* lblPageValue = nullptr;
  QSlider* trcPageLength = nullptr;
  QComboBox* cbbColumn = nullptr;
  QLabel* lblBubbleValue = nullptr;
  QSlider* trcBubble = nullptr;
  QLabel* lblRegValue = nullptr;
  QSlider* trcRegistration = nullptr;
};
