/*
 * Builds the main window in code and wires its buttons to the work done through IWindowParts. The
 * window is a fixed-size column of 500-pixel bands: the About picture, the welcome line, three
 * counters with Reset, START or the watching note in one cell, the summary heading, and the
 * read-only settings summary. Construction runs BuildControls, then Attach, then FormCreate. Each
 * show asked for by the application reloads the recent files and the settings. Destruction stops
 * the scoring thread before the output is closed and the settings are saved. Errors from this work
 * are shown through IUserDialogs rather than leaving the handler.
 */
#include "ufrmMainEx.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <exception>

#include "fmAbout.h"
#include "profile_file.h"
#include "settings_file.h"

namespace {

const QString FontName = QStringLiteral("Segoe UI");
// The summary as first shown. FormCreate keeps this text as FDefaultSettings, and LoadSettings
// passes it to ::LoadSettings as the default summary.
const QString SummaryTemplate = QStringLiteral(
    "Output: %Output%\n"
    "Image directory: %ImgPath%\n"
    "Input: %Input%\n"
    "Scanner Interface: %ScannerInf%\n"
    "Column Format: %ColCount%\n"
    "Row Count: %RowCount%\n"
    "OMR sensitivity - Registration Marks: %RMThreshold%\n"
    "OMR sensitivity - User  Marks: %AMThreshold%");

// Sizes are set in pixels, not points, so the captions keep their pixel size at any DPI; only the
// summary is set in points and follows DpiChanged.
QFont PixelFont(int aPixels, bool aBold = false) {
  QFont f(FontName);
  f.setPixelSize(aPixels);
  f.setBold(aBold);
  return f;
}

void SetTextColour(QWidget* aWidget, const QColor& aColour) {
  QPalette p = aWidget->palette();
  p.setColor(QPalette::WindowText, aColour);
  p.setColor(QPalette::ButtonText, aColour);
  p.setColor(QPalette::Text, aColour);
  aWidget->setPalette(p);
  // The style sheet's colour rules do not reach a widget that names its own colour.
  aWidget->setStyleSheet(QStringLiteral("color: %1;").arg(aColour.name()));
}

// Every band and the summary are 500 pixels wide, which under the fixed-size layout sets the
// window's width; the bands differ only in height.
QFrame* Band(const QString& aName, int aHeight, QWidget* aParent) {
  auto* band = new QFrame(aParent);
  band->setObjectName(aName);
  band->setFixedSize(500, aHeight);
  return band;
}

// The counters' format "%0.4d": at least four digits, zero-padded (C's precision does the
// padding; the 0 flag adds nothing, so it is left out here).
QString Counter(int aValue) { return QString::asprintf("%.4d", aValue); }

}  // namespace

void TClickPanel::mouseReleaseEvent(QMouseEvent* aEvent) {
  // As with a button, the click counts only when the left button is released inside the panel;
  // moving the pointer out before the release cancels it.
  if (aEvent->button() == Qt::LeftButton && rect().contains(aEvent->position().toPoint())) emit clicked();
  QFrame::mouseReleaseEvent(aEvent);
}

void TClickPanel::keyPressEvent(QKeyEvent* aEvent) {
  // Space, Return and Enter stand in for a click, since pnlReset can take focus by Tab; any other
  // key goes on to QFrame.
  if (aEvent->key() == Qt::Key_Space || aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter) {
    emit clicked();
    return;
  }
  QFrame::keyPressEvent(aEvent);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (aEvent->button() == Qt::LeftButton && rect().contains(aEvent->position().toPoint())) {
    emit clicked();
    // Accepting the release keeps it from going on to the parent widget.
    aEvent->accept();
    return;
  }
  QLabel::mouseReleaseEvent(aEvent);
}

void TWrapButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style draws the button face with its text cleared, and the text is then drawn here with
  // word wrap, which the style's own button text does not do. The 6- and 4-pixel insets keep the
  // text off the frame.
  option.text.clear();
  style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.setFont(font());
  painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignCenter | Qt::TextWordWrap, text());
}

QString PadNumber(QChar aFill, int aWidth, const QString& aText) {
  // Pads on the left with aFill up to aWidth and cuts longer text to its first aWidth characters.
  // For example, ('0', 3, "7") gives "007" and ('0', 3, "1234") gives "123"; a width of 0 or less
  // gives an empty string.
  if (aWidth <= 0) return {};
  const qsizetype fill = aWidth - aText.size();
  return (fill > 0 ? QString(fill, aFill) : QString()) + aText.left(aWidth);
}

TfrmMainEx::TfrmMainEx(IUserDialogs& aDialogs, std::unique_ptr<IWindowParts> aParts, QString aAppPath,
                       QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FDialogs(aDialogs),
      FParts(std::move(aParts)),
      FAppPath(std::move(aAppPath)) {
  setObjectName(QStringLiteral("frmMainEx"));
  // BuildControls must come first: Attach receives the finished window, and FormCreate reads the
  // summary's initial text.
  BuildControls();
  FParts->Attach(*this);
  FormCreate();
}

TfrmMainEx::~TfrmMainEx() { FormDestroy(); }

void TfrmMainEx::BuildControls() {
  setFont(PixelFont(11));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);

  // Each list holds two icons; FHideImageIndex picks index 0 or 1 from images16 for btnHide.
  images16 = {QIcon(QStringLiteral(":/pictures/images16_0.png")), QIcon(QStringLiteral(":/pictures/images16_1.png"))};
  images24 = {QIcon(QStringLiteral(":/pictures/images24_0.png")), QIcon(QStringLiteral(":/pictures/images24_1.png"))};

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 10);
  main->setSpacing(0);
  // The window follows its contents: hiding the summary shrinks it.
  main->setSizeConstraint(QLayout::SetFixedSize);

  // Panel8: the About picture at the right edge.
  Panel8 = Band(QStringLiteral("Panel8"), 24, this);
  auto* l8 = new QHBoxLayout(Panel8);
  l8->setContentsMargins(0, 0, 0, 0);
  l8->addStretch();
  btnAbout = new TClickLabel(Panel8);
  btnAbout->setObjectName(QStringLiteral("btnAbout"));
  btnAbout->setFixedSize(24, 24);
  btnAbout->setPixmap(QPixmap(QStringLiteral(":/pictures/about.png")));
  btnAbout->setScaledContents(true);
  btnAbout->setCursor(Qt::PointingHandCursor);
  btnAbout->setToolTip(QStringLiteral("About"));
  l8->addWidget(btnAbout);
  main->addWidget(Panel8);

  // Panel7: the welcome line.
  Panel7 = Band(QStringLiteral("Panel7"), 99, this);
  auto* l7 = new QHBoxLayout(Panel7);
  Label6 = new QLabel(QStringLiteral("Welcome to the Quorvex OMR Utility."), Panel7);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setFont(PixelFont(20));
  SetTextColour(Label6, QColor(229, 98, 82));
  Label6->setAlignment(Qt::AlignCenter);
  l7->addWidget(Label6);
  main->addWidget(Panel7);

  // Panel6: the three counters and Reset counters.
  Panel6 = Band(QStringLiteral("Panel6"), 105, this);
  auto* l6 = new QHBoxLayout(Panel6);
  l6->setContentsMargins(0, 10, 0, 10);
  l6->setSpacing(0);
  // Adds aLeft pixels of space, then a 122 x 83 box with the caption above a bold "0000" counter.
  // The counter label is handed back through aLabel, and the box is returned for its PanelN field.
  auto counterBox = [&](const QString& aPanel, const QString& aCaption, const QString& aCounter, int aLeft,
                        QLabel*& aLabel) {
    l6->addSpacing(aLeft);
    auto* box = new QFrame(Panel6);
    box->setObjectName(aPanel);
    box->setFixedSize(122, 83);
    auto* lb = new QVBoxLayout(box);
    lb->setContentsMargins(2, 6, 2, 6);
    auto* caption = new QLabel(aCaption, box);
    caption->setFont(PixelFont(16));
    SetTextColour(caption, QColor(12, 9, 16));
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    aLabel = new QLabel(QStringLiteral("0000"), box);
    aLabel->setObjectName(aCounter);
    aLabel->setFont(PixelFont(16, true));
    aLabel->setAlignment(Qt::AlignCenter);
    lb->addWidget(caption);
    lb->addWidget(aLabel);
    l6->addWidget(box, 0, Qt::AlignTop);
    return box;
  };
  Panel3 = counterBox(QStringLiteral("Panel3"), QStringLiteral("Pages scanned"), QStringLiteral("scannedCounter"), 20,
                      scannedCounter);
  Panel2 = counterBox(QStringLiteral("Panel2"), QStringLiteral("Pages read"), QStringLiteral("readCounter"), 5,
                      readCounter);
  Panel4 = counterBox(QStringLiteral("Panel4"), QStringLiteral("Pages written"), QStringLiteral("writtenCounter"), 5,
                      writtenCounter);
  l6->addSpacing(5);
  pnlReset = new TClickPanel(Panel6);
  pnlReset->setObjectName(QStringLiteral("pnlReset"));
  pnlReset->setFixedSize(69, 83);
  pnlReset->setCursor(Qt::PointingHandCursor);
  pnlReset->setFocusPolicy(Qt::TabFocus);
  auto* lr = new QVBoxLayout(pnlReset);
  lr->setContentsMargins(2, 2, 2, 2);
  lr->setSpacing(2);
  Label12 = new QLabel(QStringLiteral("Reset counters"), pnlReset);
  Label12->setObjectName(QStringLiteral("Label12"));
  Label12->setFont(PixelFont(16));
  SetTextColour(Label12, QColor(229, 98, 82));
  Label12->setWordWrap(true);
  Label12->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  imgReset = new TClickLabel(pnlReset);
  imgReset->setObjectName(QStringLiteral("imgReset"));
  imgReset->setPixmap(QPixmap(QStringLiteral(":/pictures/reset.png")));
  imgReset->setAlignment(Qt::AlignCenter);
  lr->addWidget(Label12);
  lr->addWidget(imgReset);
  l6->addWidget(pnlReset, 0, Qt::AlignTop);
  l6->addStretch();
  main->addWidget(Panel6);

  // Panel5: START, or the note while the folder is watched.
  Panel5 = Band(QStringLiteral("Panel5"), 105, this);
  auto* l5 = new QGridLayout(Panel5);
  l5->setContentsMargins(10, 10, 10, 10);
  btnStart = new TWrapButton(StartCaption, Panel5);
  btnStart->setObjectName(QStringLiteral("btnStart"));
  btnStart->setFixedSize(169, 72);
  btnStart->setFont(PixelFont(20));
  SetTextColour(btnStart, Qt::white);
  btnStart->setDefault(true);
  btnStart->setAutoDefault(true);
  lblNote = new QLabel(NoteText, Panel5);
  lblNote->setObjectName(QStringLiteral("lblNote"));
  lblNote->setFont(PixelFont(17));
  SetTextColour(lblNote, QColor(61, 132, 221));
  lblNote->setAlignment(Qt::AlignCenter);
  lblNote->setWordWrap(true);
  lblNote->hide();
  // btnStart and lblNote share grid cell (0, 0); ShowScanning, ShowWatching and ShowStopped each
  // leave just one of the two visible.
  l5->addWidget(btnStart, 0, 0, Qt::AlignCenter);
  l5->addWidget(lblNote, 0, 0);
  main->addWidget(Panel5);

  // Panel1: the summary's heading with its two buttons.
  Panel1 = Band(QStringLiteral("Panel1"), 22, this);
  auto* l1 = new QHBoxLayout(Panel1);
  l1->setContentsMargins(4, 0, 10, 0);
  l1->setSpacing(2);
  Label1 = new QLabel(QStringLiteral("Settings"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(PixelFont(16));
  btnHide = new QPushButton(Panel1);
  btnHide->setObjectName(QStringLiteral("btnHide"));
  btnHide->setFixedSize(22, 19);
  // QList::value returns an empty icon for an index outside 0..1 instead of failing.
  btnHide->setIcon(images16.value(FHideImageIndex));
  btnHide->setIconSize(QSize(16, 16));
  btnHide->setAutoDefault(false);
  btnEdit = new QPushButton(QStringLiteral("Edit"), Panel1);
  btnEdit->setObjectName(QStringLiteral("btnEdit"));
  btnEdit->setFixedSize(30, 19);
  btnEdit->setAutoDefault(false);
  l1->addWidget(Label1);
  l1->addStretch();
  l1->addWidget(btnHide);
  l1->addWidget(btnEdit);
  main->addWidget(Panel1);

  // settingsLog: the read-only settings summary.
  settingsLog = new QTextEdit(this);
  settingsLog->setObjectName(QStringLiteral("settingsLog"));
  settingsLog->setFixedSize(500, 122);
  settingsLog->setReadOnly(true);
  settingsLog->setAcceptRichText(false);
  QFont summaryFont(FontName);
  summaryFont.setPointSize(8);
  settingsLog->setFont(summaryFont);
  // Eight lines of 8-point text fill the 122-pixel box only without inner margins.
  settingsLog->document()->setDocumentMargin(0);
  settingsLog->setPlainText(SummaryTemplate);
  main->addWidget(settingsLog);

  connect(btnStart, &QPushButton::clicked, this, &TfrmMainEx::btnStartClick);
  connect(btnHide, &QPushButton::clicked, this, &TfrmMainEx::btnHideClick);
  connect(btnEdit, &QPushButton::clicked, this, &TfrmMainEx::btnEditClick);
  connect(btnAbout, &TClickLabel::clicked, this, &TfrmMainEx::btnAboutClick);
  connect(pnlReset, &TClickPanel::clicked, this, &TfrmMainEx::pnlResetClick);
}

void TfrmMainEx::FormCreate() {
  FFirstTime = true;
  FScanCount = 0;
  FScoreCount = 0;
  FWriteCount = 0;
  FParts->CreateScoreThread();
  FSettings.FImgPath.clear();
  setWindowTitle(Caption);
  FIniName = SettingsFileName;
  FParts->CreateOutput();
  FParts->CreateScanner();
  // Read after BuildControls has set SummaryTemplate, so LoadSettings can put the unfilled summary
  // back before each load.
  FDefaultSettings = settingsLog->toPlainText();
  // Design position: the top-left corner of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().topLeft());
}

void TfrmMainEx::showEvent(QShowEvent* aEvent) {
  QWidget::showEvent(aEvent);
  // Only shows asked for by the application, such as the first show and the show() after each
  // wizard, reload the settings; a restore by the window system does not.
  if (!aEvent->spontaneous()) FormShow();
  // Called on every show because the native window may not exist before the first one; WatchScreen
  // connects its handler only once.
  WatchScreen();
}

void TfrmMainEx::FormShow() {
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // Each step is guarded on its own, so a failure reading the recent files still lets the settings
  // load.
  Guarded([&] { FParts->LoadRecentFiles(); });
  Guarded([&] { LoadSettings(); });
  // Focus goes to START only when START, rather than the note, is the visible one.
  if (btnStart->isVisible()) btnStart->setFocus(Qt::OtherFocusReason);
}

void TfrmMainEx::FormDestroy() {
  // FParts is reset at the end of this method, so a second call does nothing.
  if (!FParts) return;
  // Each step reports its own error and the next step still runs. The scoring thread is stopped
  // first, before the input list is released and the output is closed.
  auto step = [&](auto&& aWork) {
    try {
      aWork();
    } catch (const std::exception& e) {
      FDialogs.ShowError(QString::fromUtf8(e.what()));
    }
  };
  step([&] { FParts->StopScoreThread(); });
  step([&] { FParts->ReleaseInputValList(); });
  // CloseOutput is given a callback that writes FSettings into the profile file as the exit
  // settings.
  step([&] { FParts->CloseOutput([this](TProfileFile& aFile) { SaveSettings(aFile); }); });
  FParts.reset();
}

QString TfrmMainEx::IniFileName() const {
  QString folder = FAppPath;
  // Adds the separator only when it is missing: "/opt/app" and "/opt/app/" both give "/opt/app/" +
  // FIniName. An empty FAppPath leaves the bare name, which is relative to the working folder.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + FIniName;
}

void TfrmMainEx::LoadSettings() {
  // The default summary goes back first, so if reading the file throws, the summary shows the
  // template rather than earlier values. FSettingsLoaded and SettingsLoaded follow only a load
  // that did not throw.
  settingsLog->setPlainText(FDefaultSettings);
  const TProfileFile ini(IniFileName());
  settingsLog->setPlainText(::LoadSettings(ini, FDefaultSettings, FSettings));
  FSettingsLoaded = true;
  FParts->SettingsLoaded(FSettings);
}

void TfrmMainEx::SaveSettings(TProfileFile& aFile) const { SaveExitSettings(aFile, FSettings); }

template <typename F>
void TfrmMainEx::Guarded(F&& aWork) {
  try {
    aWork();
  } catch (const std::exception& e) {
    FDialogs.ShowError(QString::fromUtf8(e.what()));
  }
}

void TfrmMainEx::UpdateStatus() {
  // A negative count from the parts leaves the last stored value in place.
  if (const int n = FParts->ScoreCount(); n >= 0) FScoreCount = n;
  if (const int n = FParts->WriteCount(); n >= 0) FWriteCount = n;
  scannedCounter->setText(Counter(FScanCount));
  readCounter->setText(Counter(FScoreCount));
  writtenCounter->setText(Counter(FWriteCount));
}

void TfrmMainEx::RequestUpdateStatus() {
  // The call is queued, so this may be called from any thread; UpdateStatus then runs on the
  // window's thread when its event loop reaches it.
  QMetaObject::invokeMethod(this, &TfrmMainEx::UpdateStatus, Qt::QueuedConnection);
}

void TfrmMainEx::pnlResetClick() {
  // Only the labels are set to zero. FScanCount, FScoreCount and FWriteCount keep their values,
  // and the next UpdateStatus writes the counts it reads at that time.
  const QString zero = Counter(0);
  scannedCounter->setText(zero);
  readCounter->setText(zero);
  writtenCounter->setText(zero);
}

void TfrmMainEx::btnHideClick() {
  // Under the fixed-size layout, hiding the summary shrinks the window by the summary's height;
  // the icon index flips 0 -> 1 -> 0 to match.
  settingsLog->setVisible(!settingsLog->isVisible());
  FHideImageIndex = FHideImageIndex == 0 ? 1 : 0;
  btnHide->setIcon(images16.value(FHideImageIndex));
}

void TfrmMainEx::ShowScanning() {
  lblNote->hide();
  btnStart->setText(ScanCaption);
  btnStart->show();
  btnStart->setFocus(Qt::OtherFocusReason);
}

void TfrmMainEx::ShowWatching() {
  btnStart->hide();
  lblNote->setText(NoteText);
  lblNote->show();
}

void TfrmMainEx::ShowStopped() {
  lblNote->hide();
  btnStart->setText(StartCaption);
  btnStart->show();
}

void TfrmMainEx::btnStartClick() {
  Guarded([&] {
    // The first click runs the wizard with the window hidden. FFirstTime is cleared and the window
    // shown again even when the wizard throws; in that case the rethrown error reaches Guarded's
    // error box and PrepareOutput does not run.
    if (FFirstTime) {
      hide();
      try {
        FParts->RunWizard(false);
      } catch (...) {
        FFirstTime = false;
        show();
        throw;
      }
      FFirstTime = false;
      show();
      FParts->PrepareOutput();
    } else if (!FParts->CurFile().isEmpty()) {
      FParts->PrepareOutput();
    } else {
      const QString name = FParts->ChooseOutputFileName(FSettings.Value(SettingsKeys::Output));
      if (name.isEmpty()) return;
      FParts->OpenFile(name);
      FParts->PrepareOutput();
    }
  });
}

void TfrmMainEx::btnEditClick() {
  Guarded([&] {
    hide();
    try {
      // The scoring thread is paused before the wizard runs. Input restarts afterwards only when
      // an output file is open; a wizard that throws leaves the thread paused.
      FParts->PauseScoreThread();
      FParts->RunWizard(true);
    } catch (...) {
      show();
      throw;
    }
    show();
    if (!FParts->CurFile().isEmpty()) FParts->StartInput();
  });
}

void TfrmMainEx::btnAboutClick() {
  // Modal: exec returns only when the About box closes.
  TfrmAbout about(this);
  about.exec();
}

void TfrmMainEx::DpiChanged(qreal aDpi) {
  // The fixed size is lifted so the new font can change the layout's size hint; the size is then
  // fixed again and adjustSize resizes the window. The point size scales from 8 at 96 DPI, so 144
  // DPI gives 12 and 120 DPI gives 10.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  QFont f = settingsLog->font();
  f.setPointSize(static_cast<int>(std::lround(aDpi / 96.0 * 8.0)));
  settingsLog->setFont(f);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  adjustSize();
}

void TfrmMainEx::WatchScreen() {
  QWindow* window = windowHandle();
  // windowHandle() is null until the native window exists, and a non-null FWatchedScreen means the
  // handler is already connected.
  if (!window || FWatchedScreen) return;
  FWatchedScreen = window->screen();
  connect(window, &QWindow::screenChanged, this, [this](QScreen* aScreen) {
    // A null screen reported during a change of screen is ignored.
    if (!aScreen) return;
    FWatchedScreen = aScreen;
    DpiChanged(aScreen->logicalDotsPerInch());
  });
}
