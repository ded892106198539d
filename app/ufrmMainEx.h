#pragma once
// TfrmMainEx: the program's one window. Three page counters, the START area, the settings
// summary and the Edit and About buttons. It owns the in-memory settings and sequences the
// parts (window_parts.h) that do the work: START's decision, the Edit path, the shutdown.

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

#include "settings.h"
#include "user_dialogs.h"
#include "window_parts.h"

class QTextEdit;
class QScreen;

// A panel that acts like a button: a click on it or on any of its labels, or Space/Enter
// while it has the focus.
class TClickPanel : public QFrame {
  Q_OBJECT
 public:
  using QFrame::QFrame;
 signals:
  void clicked();
 protected:
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
};

// A picture that can be clicked.
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();
 protected:
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
};

// A push button whose caption wraps onto several lines.
class TWrapButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
 protected:
  void paintEvent(QPaintEvent* aEvent) override;
};

// (aWidth - length of aText) copies of aFill, then the first aWidth characters of aText.
QString PadNumber(QChar aFill, int aWidth, const QString& aText);

class TfrmMainEx : public QWidget {
  Q_OBJECT

 public:
  // aAppPath: the program's own folder (settings file, log); aParts: the pieces START and the
  // shutdown call, owned by the window.
  TfrmMainEx(IUserDialogs& aDialogs, std::unique_ptr<IWindowParts> aParts, QString aAppPath,
             QWidget* aParent = nullptr);
  ~TfrmMainEx() override;

  static inline const QString Caption = QStringLiteral("Quorvex OMR");
  static inline const QString StartCaption = QStringLiteral("Click here to START");
  static inline const QString ScanCaption = QStringLiteral("Click here to  SCAN");
  static inline const QString NoteText = QStringLiteral(
      "Scan .pdf or .tif images (200 dpi, black/white) into the image directory using your scanner\r\n"
      " or scanner software.\r\n");

  // Writes the three counters into their labels ("%0.4d"). Main thread only.
  void UpdateStatus();
  // Asks for UpdateStatus from any thread; it runs later on the main thread.
  void RequestUpdateStatus();

  int ScoreCount() const { return FScoreCount.load(); }
  void SetScoreCount(int aValue) { FScoreCount.store(aValue); }
  int WriteCount() const { return FWriteCount.load(); }
  void SetWriteCount(int aValue) { FWriteCount.store(aValue); }
  int ScanCount() const { return FScanCount; }
  void IncrementScanCount() { ++FScanCount; }

  // The START area's states.
  void ShowScanning();  // btnStart "Click here to  SCAN", focused; lblNote hidden
  void ShowWatching();  // btnStart hidden; lblNote shown
  void ShowStopped();   // btnStart "Click here to START"; lblNote hidden

  // Reloads the settings file into the in-memory settings and the summary.
  void LoadSettings();
  // The exit writes of the typed settings.
  void SaveSettings(TProfileFile& aFile) const;
  const TSettings& Settings() const { return FSettings; }
  bool HasSettings() const { return FSettingsLoaded; }
  QString IniFileName() const;
  const QString& AppPath() const { return FAppPath; }
  bool FirstTime() const { return FFirstTime; }
  IUserDialogs& Dialogs() { return FDialogs; }
  IWindowParts& Parts() { return *FParts; }

  // The summary font for a screen of aDpi dots per inch: round(aDpi / 96 x 8) points.
  void DpiChanged(qreal aDpi);

  // Event handlers, bound to their controls.
  void btnStartClick();
  void btnHideClick();
  void btnEditClick();
  void btnAboutClick();
  void pnlResetClick();

  // Controls, by their names.
  QFrame* Panel8 = nullptr;
  TClickLabel* btnAbout = nullptr;
  QFrame* Panel7 = nullptr;
  QLabel* Label6 = nullptr;
  QFrame* Panel6 = nullptr;
  QFrame* Panel3 = nullptr;
  QFrame* Panel2 = nullptr;
  QFrame* Panel4 = nullptr;
  QLabel* scannedCounter = nullptr;
  QLabel* readCounter = nullptr;
  QLabel* writtenCounter = nullptr;
  TClickPanel* pnlReset = nullptr;
  QLabel* Label12 = nullptr;
  TClickLabel* imgReset = nullptr;
  QFrame* Panel5 = nullptr;
  TWrapButton* btnStart = nullptr;
  QLabel* lblNote = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* btnHide = nullptr;
  QPushButton* btnEdit = nullptr;
  QTextEdit* settingsLog = nullptr;
  // The glyphs of btnHide (entries 0 and 1) and their 24-pixel forms.
  QList<QIcon> images16;
  QList<QIcon> images24;
  int btnHideImageIndex() const { return FHideImageIndex; }

 protected:
  void showEvent(QShowEvent* aEvent) override;

 private:
  void BuildControls();
  void FormCreate();
  void FormShow();
  void FormDestroy();
  // Runs an event handler's work; an error ends the operation in the standard error box.
  template <typename F>
  void Guarded(F&& aWork);
  void WatchScreen();

  IUserDialogs& FDialogs;
  std::unique_ptr<IWindowParts> FParts;
  QString FAppPath;
  QString FIniName;
  QString FDefaultSettings;
  TSettings FSettings;
  bool FSettingsLoaded = false;
  bool FFirstTime = true;
  int FScanCount = 0;
  std::atomic<int> FScoreCount{0};
  std::atomic<int> FWriteCount{0};
  int FHideImageIndex = 1;
  QScreen* FWatchedScreen = nullptr;
};
