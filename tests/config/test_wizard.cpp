// The setup wizard, driven offscreen through its own controls, with the person's answers and the
// main window replaced by recording stand-ins; the settings file is a real file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <optional>
#include <stdexcept>
#include <vector>

#include "frmWizard.h"

namespace {

// Pipe-separated pairs of a description and a pattern; the open dialog is expected to receive
// exactly this filter with index 2.
const QString kExcelFilter =
    QStringLiteral("Excel Files (*.xls)|*.xls|Excel Macro Files (*.xlsm)|*.xlsm|Excelx Files (*.xlsx)|*.xlsx");

// One record per dialog request; fields a kind of dialog does not pass stay empty or zero.
struct TDialogCall {
  QString Kind;  // "open", "save", "folder"
  QString Title;
  QString Filter;
  int FilterIndex = 0;
  QString DefaultExt;
};

// No message box is expected from the wizard, so MessageDlg records an error; every check that
// Errors is empty then also catches a stray message.
class TRecordingDialogs : public IUserDialogs {
 public:
  std::vector<TDialogCall> Calls;
  QStringList Errors;
  QString FileAnswer;    // what the open and save dialogs return ("" = cancelled)
  QString FolderAnswer;  // what the folder picker returns ("" = cancelled)

  TMsgResult MessageDlg(const QString& aText, TMsgKind, TMsgButtons) override {
    Errors << QStringLiteral("unexpected message: ") + aText;
    return TMsgResult::mrOK;
  }
  void ShowError(const QString& aText) override { Errors << aText; }
  QString OpenFileDlg(const QString& aTitle, const QString& aFilter, int aFilterIndex) override {
    Calls.push_back({QStringLiteral("open"), aTitle, aFilter, aFilterIndex, {}});
    return FileAnswer;
  }
  QString SaveFileDlg(const QString& aTitle, const QString& aFilter, const QString& aDefaultExt) override {
    Calls.push_back({QStringLiteral("save"), aTitle, aFilter, 0, aDefaultExt});
    return FileAnswer;
  }
  QString PickFolderDlg() override {
    Calls.push_back({QStringLiteral("folder"), {}, {}, 0, {}});
    return FolderAnswer;
  }
};

// WizardSettings returns null until Settings is emplaced; the tests use null to mean no settings
// were loaded, which gives the designed values.
class TRecordingHost : public IWizardHost {
 public:
  std::optional<TSettings> Settings;
  QStringList Sources;
  QStringList Opened;
  QString OpenError;  // OpenFile throws this text when set
  QString IniPath;

  const TSettings* WizardSettings() const override { return Settings ? &*Settings : nullptr; }
  void OpenFile(const QString& aFileName) override {
    // The throw comes before the name is recorded, so a failed open never appears in Opened.
    if (!OpenError.isEmpty()) throw std::runtime_error(OpenError.toStdString());
    Opened << aFileName;
  }
  QStringList ScannerSourceNames() override { return Sources; }
  QString SettingsFilePath() const override { return IniPath; }
};

QString ShotFolder() {
  // The folder is named by QUORVEX_WIZARD_SHOTS at compile time and is created if missing.
  const QString folder = QStringLiteral(QUORVEX_WIZARD_SHOTS);
  QDir().mkpath(folder);
  return folder;
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    // The path is set before the wizard exists, because Wizard builds it lazily.
    FHost.IniPath = FTemp.filePath(QStringLiteral("VAVIzivSettings.ini"));
  }

  TformWizard& Wizard() {
    // The wizard is built on first use, so a test can fill FHost or call StartOnImageDirPage
    // before showing it. FWizard.reset in a loop gives a fresh wizard that reads the current
    // settings.
    if (!FWizard) FWizard = std::make_unique<TformWizard>(FHost, FDialogs);
    return *FWizard;
  }
  // Shows the wizard (not modal, so the test keeps control); runs FormShow.
  TformWizard& Shown() {
    Wizard().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Wizard()));
    return Wizard();
  }

  template <class T>
  T* Ctl(const char* aName) {
    // A missing control is reported but null is returned; callers that dereference it go on and
    // crash unless they ASSERT first.
    T* control = Wizard().findChild<T*>(QString::fromLatin1(aName));
    EXPECT_NE(control, nullptr) << aName;
    return control;
  }
  QStackedWidget* Pages() { return Ctl<QStackedWidget>("PageControl1"); }
  QPushButton* Continue() { return Ctl<QPushButton>("btnContinue"); }
  void ClickContinue() { QTest::mouseClick(Continue(), Qt::LeftButton); }

  void SetStored(const QStringList& aLines) {
    // emplace replaces any earlier settings with a default TSettings; only iniList is filled.
    FHost.Settings.emplace();
    FHost.Settings->iniList = aLines;
  }
  // The folder is created so the wizard's existence check on page 1 passes.
  QString Folder(const QString& aName) {
    const QString path = FTemp.filePath(aName);
    QDir().mkpath(path);
    return path;
  }
  // From page 0 to page 3 with a workbook chosen and an existing image folder.
  void WalkToLastPage() {
    // Page 1's Continue is enabled only for an existing stored folder, so a folder is picked
    // otherwise. The two last clicks pass pages 1 and 2. The ASSERTs end only this helper, not the
    // calling test.
    FDialogs.FileAnswer = QStringLiteral("/data/answers.xlsx");
    ClickContinue();
    ASSERT_EQ(Pages()->currentIndex(), 1);
    if (!Continue()->isEnabled()) {
      FDialogs.FolderAnswer = Folder(QStringLiteral("images"));
      QTest::mouseClick(Ctl<QPushButton>("btnImageDir"), Qt::LeftButton);
    }
    ClickContinue();
    ClickContinue();
    ASSERT_EQ(Pages()->currentIndex(), 3);
  }
  // Returns an empty string when the file is absent.
  std::string IniBytes() {
    QFile f(FHost.IniPath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }

  QTemporaryDir FTemp;
  TRecordingDialogs FDialogs;
  TRecordingHost FHost;
  std::unique_ptr<TformWizard> FWizard;
};

// With no settings at all, every control shows its designed value.
TEST_F(WizardTest, WindowAndEveryControlTextAsDesigned) {
  TformWizard& w = Shown();  // no in-memory settings: designed values throughout
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Wizard"));
  EXPECT_EQ(w.size(), QSize(500, 496));
  // Equal minimum and maximum sizes fix the window size.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  const Qt::WindowFlags flags = w.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w.font().family(), QStringLiteral("Segoe UI"));
  EXPECT_EQ(Pages()->count(), 4);
  EXPECT_EQ(Pages()->currentIndex(), 0);

  const std::pair<const char*, QString> labels[] = {
      {"lblOutputTitle", QStringLiteral("Output")},
      {"lblImageDirTitle", QStringLiteral("Image directory")},
      {"lblImageDir", QStringLiteral("Quorvex will read all TIF and PDF images in this   folder:")},
      {"lblInputTitle", QStringLiteral("Input")},
      {"lblInput", QString::fromUtf8("If you are scanning through Quorvex, select the scanner. If you are not "
                                     "scanning through Quorvex, select \xE2\x80\x9Cjust read the folder\xE2\x80\x9D.")},
      {"lblWia", QStringLiteral("(Quorvex does not support WIA. Do not select a scanner with a WIA driver. )")},
      {"lblReminder", QStringLiteral("Reminder : Please scan pages as\n\n- US-Letter sized\n"
                                     "- Black/White ( not gray or color)\n- 200 dpi")},
      {"lblOtherTitle", QStringLiteral("Other settings")},
      {"lblScannerInterface", QStringLiteral("Scanner interface")},
      {"lblPageLength", QStringLiteral("Page length")},
      {"lblRows", QStringLiteral("Number of rows on the scanned page: (5-60)")},
      {"lblColumnFormat", QStringLiteral("Column format")},
      {"lblSensitivity", QStringLiteral("OMR sensitivity")},
      {"lblBubble",
       QStringLiteral("Bubble Threshold - 5 (detects very light marks) 30 (detects only very dark marks )")},
      {"lblRegistration",
       QStringLiteral("Registration Threshold - 20 (light registration marks) 80 (dark registration marks)")},
      {"lblPageValue", QStringLiteral("60")},
      {"lblBubbleValue", QStringLiteral("15")},
      {"lblRegValue", QStringLiteral("60")},
  };
  for (const auto& [name, text] : labels) {
    QLabel* label = Ctl<QLabel>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text) << name;
  }
  for (const char* grey : {"lblWia", "lblReminder"}) EXPECT_TRUE(Ctl<QLabel>(grey)->font().italic()) << grey;
  // The page title is expected in a larger font than the window's.
  EXPECT_GT(Ctl<QLabel>("lblOutputTitle")->font().pointSize(), w.font().pointSize());
  EXPECT_EQ(Ctl<QLabel>("lblPageValue")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

  EXPECT_EQ(Continue()->text(), QStringLiteral("Continue"));
  EXPECT_TRUE(Continue()->isEnabled());
  QRadioButton* excel = Ctl<QRadioButton>("rdBtnExcel");
  QRadioButton* csv = Ctl<QRadioButton>("rdBtnCsv");
  EXPECT_EQ(excel->text(),
            QStringLiteral("I want Quorvex OMR to write my data into a custom Excel spreadsheet. [more common]"));
  EXPECT_EQ(csv->text(), QStringLiteral("I want Quorvex OMR to write my data into a text file (.csv).    "
                                        "[less common, NOT YET AVAILABLE]"));
  EXPECT_TRUE(excel->isChecked());
  EXPECT_FALSE(csv->isEnabled());
  EXPECT_TRUE(Ctl<QLineEdit>("edtDir")->isReadOnly());
  EXPECT_EQ(Ctl<QPushButton>("btnImageDir")->text(), QStringLiteral("..."));

  QComboBox* scanner = Ctl<QComboBox>("cbbScanner");
  EXPECT_EQ(scanner->count(), 1);
  EXPECT_EQ(scanner->currentText(), QStringLiteral("Just read the folder"));
  QComboBox* inf = Ctl<QComboBox>("cbbScannerInterface");
  const QStringList interfaces = {
      QString::fromUtf8("Show scanner manufacturer\xE2\x80\x99s user interface"),
      QString::fromUtf8("Hide scanner manufacturer\xE2\x80\x99s user interface"),
      QString::fromUtf8("Show scanner manufacturer\xE2\x80\x99s user interface and use Automatic Document Feeder"),
      QString::fromUtf8("Hide scanner manufacturer\xE2\x80\x99s user interface and use Automatic Document Feeder")};
  ASSERT_EQ(inf->count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inf->itemText(i), interfaces[i]);
  // The designed default interface is index 2.
  EXPECT_EQ(inf->currentIndex(), 2);
  QComboBox* column = Ctl<QComboBox>("cbbColumn");
  ASSERT_EQ(column->count(), 2);
  EXPECT_EQ(column->itemText(0), QStringLiteral("44"));
  EXPECT_EQ(column->itemText(1), QStringLiteral("15"));
  EXPECT_EQ(column->currentText(), QStringLiteral("44"));
  for (QComboBox* list : {scanner, inf, column}) EXPECT_FALSE(list->isEditable()) << list->objectName().toStdString();

  struct TTrack {
    const char* Name;
    int Min, Max, Position;
  };
  // Rows go 5 to 60 and start at 60, bubble goes 5 to 30 at 15, and registration goes 20 to 80 at
  // 60; these bounds are the clamping limits in FormShowTakesTheStoredValues.
  for (const TTrack& t : {TTrack{"trcPageLength", 5, 60, 60}, TTrack{"trcBubble", 5, 30, 15},
                          TTrack{"trcRegistration", 20, 80, 60}}) {
    QSlider* track = Ctl<QSlider>(t.Name);
    EXPECT_EQ(track->minimum(), t.Min) << t.Name;
    EXPECT_EQ(track->maximum(), t.Max) << t.Name;
    EXPECT_EQ(track->value(), t.Position) << t.Name;
  }
}

TEST_F(WizardTest, CentredOnItsParent) {
  QWidget parent;
  parent.setGeometry(40, 30, 700, 540);
  TformWizard wizard(FHost, FDialogs, &parent);
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  // Allows 2 pixels of rounding between the two frame centres.
  const QPoint delta = wizard.frameGeometry().center() - parent.frameGeometry().center();
  EXPECT_LE(delta.manhattanLength(), 2) << delta.x() << "," << delta.y();
}

// A cancelled open dialog leaves the page, opens nothing and shows no error. A host that throws
// has its text shown, and the page stays. Only a successful open moves on.
TEST_F(WizardTest, OutputPageStaysOnCancelOrFailureAndMovesOnWhenOpened) {
  Shown();
  FDialogs.FileAnswer.clear();  // cancelled
  ClickContinue();
  EXPECT_EQ(Pages()->currentIndex(), 0);
  ASSERT_EQ(FDialogs.Calls.size(), 1u);
  EXPECT_EQ(FDialogs.Calls[0].Kind, QStringLiteral("open"));
  EXPECT_EQ(FDialogs.Calls[0].Title, QString());
  EXPECT_EQ(FDialogs.Calls[0].Filter, kExcelFilter);
  EXPECT_EQ(FDialogs.Calls[0].FilterIndex, 2);
  EXPECT_TRUE(FHost.Opened.isEmpty());
  EXPECT_TRUE(FDialogs.Errors.isEmpty());

  FDialogs.FileAnswer = QStringLiteral("/data/answers.xlsm");
  FHost.OpenError = QStringLiteral("The workbook cannot be opened: answers.xlsm is damaged");
  ClickContinue();
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_EQ(FDialogs.Errors, QStringList{FHost.OpenError});

  FHost.OpenError.clear();
  ClickContinue();
  EXPECT_EQ(Pages()->currentIndex(), 1);
  EXPECT_EQ(FHost.Opened, QStringList{QStringLiteral("/data/answers.xlsm")});
  // On page 1 Continue stays disabled until an existing folder is chosen.
  EXPECT_FALSE(Continue()->isEnabled());  // no image folder yet
  EXPECT_EQ(Continue()->text(), QStringLiteral("Continue"));
}

TEST_F(WizardTest, TextFileChoiceAsksForACsvNameAndStoresTextOutput) {
  // The choice is disabled in the window; enabled here to check the path behind it.
  Shown();
  // The text-file choice leads to a save dialog with the CSV filter and extension instead of an
  // open dialog; Finish then stores the Output as "Text file (csv)".
  QRadioButton* csv = Ctl<QRadioButton>("rdBtnCsv");
  csv->setEnabled(true);
  QTest::mouseClick(csv, Qt::LeftButton);
  ASSERT_TRUE(csv->isChecked());
  ASSERT_FALSE(Ctl<QRadioButton>("rdBtnExcel")->isChecked());
  FDialogs.FileAnswer = QStringLiteral("/data/answers.csv");
  ClickContinue();
  ASSERT_EQ(FDialogs.Calls.size(), 1u);
  EXPECT_EQ(FDialogs.Calls[0].Kind, QStringLiteral("save"));
  EXPECT_EQ(FDialogs.Calls[0].Title, QString());
  EXPECT_EQ(FDialogs.Calls[0].Filter, QStringLiteral("CSV Files (*.csv)|*.csv"));
  EXPECT_EQ(FDialogs.Calls[0].DefaultExt, QStringLiteral("csv"));
  EXPECT_EQ(FHost.Opened, QStringList{QStringLiteral("/data/answers.csv")});
  FDialogs.FolderAnswer = Folder(QStringLiteral("images"));
  QTest::mouseClick(Ctl<QPushButton>("btnImageDir"), Qt::LeftButton);
  // Page 1 to 2, page 2 to 3, then Finish.
  ClickContinue();
  ClickContinue();
  ClickContinue();
  EXPECT_TRUE(QByteArray::fromStdString(IniBytes()).startsWith("[MAIN]\nOutput=Text file (csv)\n"));
}

TEST_F(WizardTest, ImageDirPageNeedsAnExistingFolder) {
  Shown();
  FDialogs.FileAnswer = QStringLiteral("/data/answers.xlsx");
  ClickContinue();
  ASSERT_EQ(Pages()->currentIndex(), 1);
  QPushButton* picker = Ctl<QPushButton>("btnImageDir");
  QLineEdit* dir = Ctl<QLineEdit>("edtDir");

  // The chosen path is shown even when it does not exist, but Continue stays disabled.
  FDialogs.FolderAnswer = FTemp.filePath(QStringLiteral("gone"));  // picked, then removed
  QTest::mouseClick(picker, Qt::LeftButton);
  EXPECT_EQ(dir->text(), FDialogs.FolderAnswer);
  EXPECT_FALSE(Continue()->isEnabled());

  const QString images = Folder(QStringLiteral("images"));
  FDialogs.FolderAnswer = images;
  QTest::mouseClick(picker, Qt::LeftButton);
  EXPECT_EQ(dir->text(), images);
  EXPECT_TRUE(Continue()->isEnabled());

  // An empty answer counts as a cancel: the shown folder and the Continue state stay as they were.
  FDialogs.FolderAnswer.clear();  // cancelled: nothing changes
  QTest::mouseClick(picker, Qt::LeftButton);
  EXPECT_EQ(dir->text(), images);
  EXPECT_TRUE(Continue()->isEnabled());
  EXPECT_EQ(FDialogs.Calls.back().Kind, QStringLiteral("folder"));

  ClickContinue();
  EXPECT_EQ(Pages()->currentIndex(), 2);
  EXPECT_TRUE(Continue()->isEnabled());
}

TEST_F(WizardTest, StoredFolderEnablesContinueOnlyWhenItExists) {
  // Whether Continue is enabled on page 1 follows whether the stored ImgPath exists when the
  // wizard is shown.
  for (const bool exists : {true, false}) {
    FWizard.reset();
    const QString images = FTemp.filePath(exists ? QStringLiteral("here") : QStringLiteral("missing"));
    if (exists) QDir().mkpath(images);
    SetStored({QStringLiteral("ImgPath=") + images});
    Shown();
    EXPECT_EQ(Ctl<QLineEdit>("edtDir")->text(), images);
    FDialogs.FileAnswer = QStringLiteral("/data/answers.xlsx");
    ClickContinue();
    ASSERT_EQ(Pages()->currentIndex(), 1);
    EXPECT_EQ(Continue()->isEnabled(), exists);
  }
}

TEST_F(WizardTest, LastPageSaysFinishAndOffersTheInterfaceOnlyForAScanner) {
  FHost.Sources = {QStringLiteral("Noname frontend-tester"), QStringLiteral("Noname pnm")};
  struct TCase {
    int Scanner;
    bool InterfaceEnabled;
  };
  SetStored({});  // settings loaded: the shown list holds the sources
  // Index 0 is the read-the-folder entry and -1 is no selection; only the real sources, 1 and 2,
  // enable the interface list.
  for (const TCase c : {TCase{1, true}, TCase{2, true}, TCase{0, false}, TCase{-1, false}}) {
    FWizard.reset();
    Shown();
    Ctl<QComboBox>("cbbScanner")->setCurrentIndex(c.Scanner);
    WalkToLastPage();
    EXPECT_EQ(Continue()->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(Continue()->isEnabled());
    EXPECT_EQ(Ctl<QComboBox>("cbbScannerInterface")->isEnabled(), c.InterfaceEnabled) << c.Scanner;
  }
}

// Finish writes the eight keys in this order into a new file. The value labels follow the sliders,
// and the dialog is accepted, hidden and rewound to page 0.
TEST_F(WizardTest, FinishWritesTheChoicesInOrderIntoANewFile) {
  FHost.Sources = {QStringLiteral("Noname frontend-tester")};
  SetStored({});
  Shown();
  WalkToLastPage();
  // The selections are made on the last page after the walk; that walk does not change them.
  Ctl<QComboBox>("cbbScanner")->setCurrentIndex(1);
  Ctl<QComboBox>("cbbScannerInterface")->setCurrentIndex(3);
  Ctl<QComboBox>("cbbColumn")->setCurrentIndex(1);
  Ctl<QSlider>("trcPageLength")->setValue(30);
  Ctl<QSlider>("trcBubble")->setValue(22);
  Ctl<QSlider>("trcRegistration")->setValue(41);
  EXPECT_EQ(Ctl<QLabel>("lblPageValue")->text(), QStringLiteral("30"));
  EXPECT_EQ(Ctl<QLabel>("lblBubbleValue")->text(), QStringLiteral("22"));
  EXPECT_EQ(Ctl<QLabel>("lblRegValue")->text(), QStringLiteral("41"));
  ClickContinue();

  EXPECT_TRUE(FDialogs.Errors.isEmpty());
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_EQ(Wizard().result(), QDialog::Accepted);
  const QByteArray expected = "[MAIN]\n"
                              "Output=Excel spreasheet\n"
                              "ImgPath=" + FTemp.filePath(QStringLiteral("images")).toUtf8() + "\n"
                              "Input=Noname frontend-tester\n"
                              "ScannerInf=Hide scanner manufacturer\xE2\x80\x99s user interface and use "
                              "Automatic Document Feeder\n"
                              "ColCount=15\n"
                              "RMThreshold=41\n"
                              "AMThreshold=22\n"
                              "RowCount=30\n";
  EXPECT_EQ(IniBytes(), expected.toStdString());
  // Back on page 0 with Continue enabled after closing.
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_TRUE(Continue()->isEnabled());
}

// Keys already in the section are rewritten in place with CRLF kept. New keys go after the
// section's last line, ahead of [2RIR]. No Input is stored, so index 0 is written; no ScannerInf
// is stored, so the designed index 2 is written.
TEST_F(WizardTest, FinishEditsAnExistingFileInPlace) {
  // Written at an earlier exit under "Main", with the recent list behind it.
  const QByteArray before = "[Main]\r\n"
                            "PageWidth=8.5\r\n"
                            "PageHeight=11\r\n"
                            "RowCount=12\r\n"
                            "ColCount=15\r\n"
                            "ImgPath=/old/images\r\n"
                            "[2RIR]\r\n"
                            "Recent0=/data/old.xlsx\r\n";
  {
    QFile f(FHost.IniPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  // The stored values come back, the scanner is gone, ColCount/ScannerInf as stored.
  SetStored({QStringLiteral("PageWidth=8.5"), QStringLiteral("PageHeight=11"), QStringLiteral("RowCount=12"),
             QStringLiteral("ColCount=15"), QStringLiteral("ImgPath=/old/images")});
  // Called before showing, so the wizard opens on page 1 and never opens a workbook.
  Wizard().StartOnImageDirPage();
  Shown();
  ClickContinue();
  ClickContinue();
  ASSERT_EQ(Continue()->text(), QStringLiteral("Finish"));
  ClickContinue();
  const QByteArray expected = "[Main]\r\n"
                              "PageWidth=8.5\r\n"
                              "PageHeight=11\r\n"
                              "RowCount=12\r\n"
                              "ColCount=15\r\n"
                              "ImgPath=/old/images\r\n"
                              "Output=Excel spreasheet\r\n"
                              "Input=Just read the folder\r\n"
                              "ScannerInf=Show scanner manufacturer\xE2\x80\x99s user interface and use "
                              "Automatic Document Feeder\r\n"
                              "RMThreshold=60\r\n"
                              "AMThreshold=15\r\n"
                              "[2RIR]\r\n"
                              "Recent0=/data/old.xlsx\r\n";
  EXPECT_EQ(IniBytes(), expected.toStdString());
  EXPECT_TRUE(FHost.Opened.isEmpty());  // the Edit opening never passes the Output page
}

// Closing rejects the dialog, writes no file and rewinds to page 0. The workbook opened during the
// walk is not undone.
TEST_F(WizardTest, CloseButtonWritesNothingAndRewindsTheWizard) {
  Shown();
  WalkToLastPage();
  ASSERT_EQ(Continue()->text(), QStringLiteral("Finish"));
  Wizard().close();
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_EQ(Wizard().result(), QDialog::Rejected);
  EXPECT_FALSE(QFile::exists(FHost.IniPath));
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_TRUE(Continue()->isEnabled());
  EXPECT_EQ(Continue()->text(), QStringLiteral("Continue"));
  EXPECT_EQ(FHost.Opened.size(), 1);  // the workbook opened on page 0 stays open
}

TEST_F(WizardTest, RefusedWriteShowsTheErrorAndStaysOpen) {
  // A folder where the settings file should be: no write can succeed, whoever runs the test.
  ASSERT_TRUE(QDir().mkpath(FHost.IniPath));
  Shown();
  WalkToLastPage();
  ClickContinue();
  // The failed write is shown once as an error box, and the wizard stays on the last page ready to
  // try again.
  EXPECT_EQ(FDialogs.Errors, QStringList{QStringLiteral("Unable to write to ") + FHost.IniPath});
  EXPECT_TRUE(Wizard().isVisible());
  EXPECT_EQ(Pages()->currentIndex(), 3);
  EXPECT_EQ(Continue()->text(), QStringLiteral("Finish"));
}

// The expected control state after the wizard is shown; -1 means no selection.
struct TShowCase {
  const char* Name;
  QStringList Stored;
  int Scanner;      // index in cbbScanner
  int Interface;    // index in cbbScannerInterface
  int Column;       // index in cbbColumn
  int Rows, Bubble, Registration;
};

// Keys and values match in any case. Out-of-range numbers clamp to the slider bounds: 100 gives
// 60, 1 gives 5, 99 gives 80, -3 gives 5, 99999999999 gives 30 and 0 gives 20. Non-integers, hex
// text and empty values leave the designed values. Unknown items give scanner 0 and interface -1,
// and any loaded settings without a matching ColCount leave the column unselected.
TEST_F(WizardTest, FormShowTakesTheStoredValues) {
  FHost.Sources = {QStringLiteral("Noname frontend-tester"), QStringLiteral("Noname pnm")};
  const QString show = QString::fromUtf8("Show scanner manufacturer\xE2\x80\x99s user interface");
  const TShowCase cases[] = {
      {"as stored",
       {QStringLiteral("Input=Noname pnm"), QStringLiteral("ScannerInf=") + show, QStringLiteral("ColCount=15"),
        QStringLiteral("RowCount=30"), QStringLiteral("AMThreshold=22"), QStringLiteral("RMThreshold=41")},
       2, 0, 1, 30, 22, 41},
      {"other letter case",
       {QStringLiteral("input=NONAME FRONTEND-TESTER"), QStringLiteral("SCANNERINF=") + show.toUpper(),
        QStringLiteral("colcount=44")},
       1, 0, 0, 60, 15, 60},
      {"clamped to the track bars",
       {QStringLiteral("RowCount=100"), QStringLiteral("AMThreshold=1"), QStringLiteral("RMThreshold=99")},
       0, 2, -1, 60, 5, 80},
      {"clamped, low and huge",
       {QStringLiteral("RowCount=-3"), QStringLiteral("AMThreshold=99999999999"), QStringLiteral("RMThreshold=0")},
       0, 2, -1, 5, 30, 20},
      {"not whole numbers keep the designed values",
       {QStringLiteral("RowCount=12.5"), QStringLiteral("AMThreshold=abc"), QStringLiteral("RMThreshold=0x30")},
       0, 2, -1, 60, 15, 60},
      {"unknown scanner, interface and column",
       {QStringLiteral("Input=Unplugged scanner"), QStringLiteral("ScannerInf=Show the dialog"),
        QStringLiteral("ColCount=20")},
       0, -1, -1, 60, 15, 60},
      {"empty values",
       {QStringLiteral("Input="), QStringLiteral("ScannerInf="), QStringLiteral("ColCount="),
        QStringLiteral("RowCount="), QStringLiteral("AMThreshold="), QStringLiteral("RMThreshold=")},
       0, 2, -1, 60, 15, 60},
  };
  for (const TShowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FWizard.reset();
    SetStored(c.Stored);
    Shown();
    QComboBox* scanner = Ctl<QComboBox>("cbbScanner");
    // The list is rebuilt as the read-the-folder entry followed by each host source, so two
    // sources give three items.
    ASSERT_EQ(scanner->count(), 3);
    EXPECT_EQ(scanner->itemText(2), QStringLiteral("Noname pnm"));
    EXPECT_EQ(scanner->currentIndex(), c.Scanner);
    EXPECT_EQ(Ctl<QComboBox>("cbbScannerInterface")->currentIndex(), c.Interface);
    QComboBox* column = Ctl<QComboBox>("cbbColumn");
    EXPECT_EQ(column->currentIndex(), c.Column);
    if (c.Column < 0) {
      EXPECT_EQ(column->currentText(), QString());
    }
    EXPECT_EQ(Ctl<QSlider>("trcPageLength")->value(), c.Rows);
    EXPECT_EQ(Ctl<QSlider>("trcBubble")->value(), c.Bubble);
    EXPECT_EQ(Ctl<QSlider>("trcRegistration")->value(), c.Registration);
    EXPECT_EQ(Ctl<QLabel>("lblPageValue")->text(), QString::number(c.Rows));
    EXPECT_EQ(Ctl<QLabel>("lblBubbleValue")->text(), QString::number(c.Bubble));
    EXPECT_EQ(Ctl<QLabel>("lblRegValue")->text(), QString::number(c.Registration));
  }
}

// Opening and closing the scanner list without a pick leaves no selection. Finish then writes the
// empty Input and ColCount as shown, and the row count 100 clamped to 60. The disabled interface
// list is still written at its designed index 2.
TEST_F(WizardTest, EmptySelectionsAndClampedValuesAreStoredAsShown) {
  // First run: no ColCount stored; a row count beyond the range; the scanner list opened and
  // closed without a pick.
  FHost.Sources = {QStringLiteral("Noname frontend-tester")};
  SetStored({QStringLiteral("RowCount=100"), QStringLiteral("Input=Just read the folder")});
  Shown();
  QComboBox* scanner = Ctl<QComboBox>("cbbScanner");
  ASSERT_EQ(scanner->currentIndex(), 0);
  scanner->showPopup();
  EXPECT_EQ(scanner->count(), 2);
  EXPECT_EQ(scanner->itemText(0), QStringLiteral("Just read the folder"));
  EXPECT_EQ(scanner->itemText(1), QStringLiteral("Noname frontend-tester"));
  scanner->hidePopup();
  EXPECT_EQ(scanner->currentIndex(), -1);
  EXPECT_EQ(scanner->currentText(), QString());

  WalkToLastPage();
  EXPECT_FALSE(Ctl<QComboBox>("cbbScannerInterface")->isEnabled());
  ClickContinue();
  ASSERT_TRUE(FDialogs.Errors.isEmpty()) << FDialogs.Errors.join('\n').toStdString();
  const QByteArray ini = QByteArray::fromStdString(IniBytes());
  EXPECT_TRUE(ini.contains("\nInput=\n")) << ini.constData();
  EXPECT_TRUE(ini.contains("\nColCount=\n")) << ini.constData();
  EXPECT_TRUE(ini.contains("\nRowCount=60\n")) << ini.constData();
  // The disabled interface list is still written.
  EXPECT_TRUE(ini.contains("\nScannerInf=Show scanner manufacturer\xE2\x80\x99s user interface and use "
                           "Automatic Document Feeder\n"))
      << ini.constData();
}

// The Edit opening starts on page 1 with Continue enabled even for a folder that does not exist,
// and it shows no dialog and opens nothing.
TEST_F(WizardTest, EditOpeningStartsOnImageDirWithContinueEnabled) {
  SetStored({QStringLiteral("ImgPath=") + FTemp.filePath(QStringLiteral("no-such-folder"))});
  Wizard().StartOnImageDirPage();
  Shown();
  EXPECT_EQ(Pages()->currentIndex(), 1);
  EXPECT_TRUE(Continue()->isEnabled());
  EXPECT_EQ(Continue()->text(), QStringLiteral("Continue"));
  ClickContinue();
  EXPECT_EQ(Pages()->currentIndex(), 2);
  EXPECT_TRUE(FDialogs.Calls.empty());
  EXPECT_TRUE(FHost.Opened.isEmpty());
}

TEST_F(WizardTest, TrackBarShowsItsPositionWhileDragged) {
  Shown();
  WalkToLastPage();
  QSlider* rows = Ctl<QSlider>("trcPageLength");
  // The press lands on the thumb, located through the style's handle rectangle; the move to the
  // middle then drags it below 60.
  const QPoint start = rows->rect().center();
  // Press on the thumb (at the right end: 60) and drag it leftwards.
  QStyleOptionSlider option;
  option.initFrom(rows);
  option.orientation = rows->orientation();
  option.minimum = rows->minimum();
  option.maximum = rows->maximum();
  option.sliderPosition = rows->value();
  option.sliderValue = rows->value();
  option.tickPosition = rows->tickPosition();
  const QRect handle = rows->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, rows);
  QTest::mousePress(rows, Qt::LeftButton, {}, handle.center());
  // Sent directly with the left button held, so the slider treats it as a drag; while dragging,
  // the tooltip and the value label both follow the position.
  QMouseEvent move(QEvent::MouseMove, QPointF(start), rows->mapToGlobal(QPointF(start)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(rows, &move);
  EXPECT_TRUE(rows->isSliderDown());
  EXPECT_LT(rows->value(), 60);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::number(rows->value()));
  EXPECT_EQ(Ctl<QLabel>("lblPageValue")->text(), QString::number(rows->value()));
  QTest::mouseRelease(rows, Qt::LeftButton, {}, start);
  EXPECT_FALSE(rows->isSliderDown());
}

TEST_F(WizardTest, ScreenshotOfEveryPage) {
  FHost.Sources = {QStringLiteral("Noname frontend-tester")};
  SetStored({QStringLiteral("ImgPath=/home/user/Answer sheets"), QStringLiteral("ColCount=44"),
             QStringLiteral("RowCount=30")});
  Shown();
  const QString folder = ShotFolder();
  const char* names[] = {"wizard-0-output.png", "wizard-1-image-directory.png", "wizard-2-input.png",
                         "wizard-3-other-settings.png"};
  for (int page = 0; page < 4; ++page) {
    // Each page is shown by index. Dividing the image size by its device pixel ratio keeps the
    // 500×496 check valid on scaled screens.
    Pages()->setCurrentIndex(page);
    QApplication::processEvents();
    const QImage shot = Wizard().grab().toImage();
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(500, 496));
    EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + QLatin1String(names[page]))) << names[page];
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set only when none is given, and before QApplication chooses its
  // platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
