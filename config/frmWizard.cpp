/*
 * A fixed-size modal dialog that walks four stacked pages (Output, Image directory, Input, Other
 * settings) with one Continue button and writes the choices into the settings file on Finish. The
 * constructor builds every page and only then connects the signals, because the page builders
 * create the widgets the connections use. FormShow fills the controls from the host's in-memory
 * settings each time the dialog is shown by the program. btnContinueClick moves forward one page
 * and gates the button, and Finish writes eight keys through TProfileFile. done resets the page
 * and button so the same instance reopens on page 0.
 */
#include "frmWizard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>

#include "profile_file.h"

QStringList WizardTexts::ScannerInterfaces() {
  // The order of this list is the order of the Other page's drop-down, so
  // kDesignedScannerInterface picks items by this position.
  return {SettingsValues::ShowScannerUI, SettingsValues::HideScannerUI, SettingsValues::ShowScannerUIWithFeeder,
          SettingsValues::HideScannerUIWithFeeder};
}

namespace {

constexpr int kClientWidth = 500;
constexpr int kClientHeight = 496;
constexpr int kBaseFontPt = 9;
constexpr int kTitleFontPt = 16;
// Index into ScannerInterfaces(): 2 selects the third item,
// SettingsValues::ShowScannerUIWithFeeder, when the settings hold no interface.
constexpr int kDesignedScannerInterface = 2;

// A radio button whose long text wraps onto as many lines as the page width needs; the text
// stays the button's own text, so it reads and clicks like any radio button.
class TWrapRadioButton : public QRadioButton {
 public:
  // The height-for-width policy makes the layout ask heightForWidth, so the button grows by as
  // many lines as its wrapped text needs.
  TWrapRadioButton(const QString& aText, QWidget* aParent) : QRadioButton(aText, aParent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }

  // Measures the text wrapped into the width left after the indicator and its spacing; the
  // 100000-pixel height keeps the measuring rectangle from cutting off lines.
  int heightForWidth(int aWidth) const override {
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, TextWidth(aWidth), 100000),
                                                  Qt::TextWordWrap, this->text());
    // The result is never shorter than the indicator; the 2 extra pixels cover the 1-pixel top
    // offset that paintEvent gives the text and indicator.
    return std::max(text.height(), IndicatorSize().height()) + 2;
  }

  QSize sizeHint() const override {
    const int width = 300;
    return {width, heightForWidth(width)};
  }
  // At least four indicators wide, and as tall as the text needs when wrapped at 120 pixels.
  QSize minimumSizeHint() const override { return {IndicatorSize().width() * 4, heightForWidth(120)}; }

 protected:
  // The indicator and the wrapped text are drawn separately so the text keeps left-top alignment
  // with word wrap, which the style's own radio-button drawing does not apply.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize indicator = IndicatorSize();
    QStyleOptionButton mark = option;
    mark.text.clear();
    // Centres the indicator on the first text line rather than on the whole button: with a font
    // height of 15 and an indicator of 13, the indicator starts at y = 2.
    mark.rect = QRect(QPoint(0, (fontMetrics().height() - indicator.height()) / 2 + 1), indicator);
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, mark);
    const QRect textRect(Indent(), 1, TextWidth(width()), height() - 1);
    style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, palette(),
                          isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = textRect.adjusted(-1, -1, 1, 1);
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }

  // The whole widget, including the wrapped lines under the indicator, counts as the click area.
  bool hitButton(const QPoint& aPos) const override { return rect().contains(aPos); }

 private:
  QSize IndicatorSize() const {
    return {style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this)};
  }
  int Indent() const {
    return IndicatorSize().width() + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this);
  }
  // Never narrower than 20 pixels, so a very narrow layout still measures a positive text width.
  int TextWidth(int aWidth) const { return std::max(aWidth - Indent(), 20); }
};

// A drop-down list that tells its owner each time the list is about to open.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Empty unless set; the constructor sets it for cbbScanner.
  std::function<void()> OnDropDown;

  // The callback runs before the popup opens, so the items it adds are the ones the user sees.
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

QLabel* NewLabel(const QString& aName, const QString& aText, QWidget* aParent) {
  auto* label = new QLabel(aText, aParent);
  label->setObjectName(aName);
  label->setWordWrap(true);
  return label;
}

QLabel* NewTitle(const QString& aName, const QString& aText, QWidget* aParent) {
  QLabel* title = NewLabel(aName, aText, aParent);
  QFont font = title->font();
  font.setPointSize(kTitleFontPt);
  title->setFont(font);
  return title;
}

QLabel* NewHeading(const QString& aName, const QString& aText, QWidget* aParent) {
  QLabel* heading = NewLabel(aName, aText, aParent);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  return heading;
}

QLabel* NewNote(const QString& aName, const QString& aText, QWidget* aParent, bool aItalic) {
  QLabel* note = NewLabel(aName, aText, aParent);
  QPalette palette = note->palette();
  palette.setColor(QPalette::WindowText, QColor(Qt::gray));
  note->setPalette(palette);
  if (aItalic) {
    QFont font = note->font();
    font.setItalic(true);
    note->setFont(font);
  }
  return note;
}

QComboBox* SetUpList(QComboBox* aList, const QString& aName) {
  aList->setObjectName(aName);
  aList->setEditable(false);  // only the list's own items can be chosen
  // The closed list is sized for 10 characters instead of its longest item, so long items do not
  // widen the fixed-size page.
  aList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  aList->setMinimumContentsLength(10);
  return aList;
}

// Arrow keys move by 1 and Page Up/Down by 5, matching the tick marks every 5 units.
QSlider* NewTrackBar(const QString& aName, int aMin, int aMax, int aPosition, QWidget* aParent) {
  auto* track = new QSlider(Qt::Horizontal, aParent);
  track->setObjectName(aName);
  track->setRange(aMin, aMax);
  track->setValue(aPosition);
  track->setSingleStep(1);
  track->setPageStep(5);
  track->setTickPosition(QSlider::TicksBelow);
  track->setTickInterval(5);
  return track;
}

// A stored whole number for a track bar, clamped to its range; false when the text is not one.
bool StoredPosition(const QString& aText, const QSlider* aTrack, int& aPosition) {
  // Base 10 only, so text such as "12abc", "1.5" or "0x10" is refused and the caller keeps the
  // slider's current value.
  bool ok = false;
  const qlonglong value = aText.toLongLong(&ok, 10);
  if (!ok) return false;
  // Clamped while still a qlonglong, so values beyond int's range are limited before narrowing;
  // "-7" on the 20..80 registration bar becomes 20.
  aPosition = static_cast<int>(std::clamp<qlonglong>(value, aTrack->minimum(), aTrack->maximum()));
  return true;
}

}  // namespace

TformWizard::TformWizard(IWizardHost& aHost, IUserDialogs& aDialogs, QWidget* aParent)
    : QDialog(aParent), FHost(aHost), FDialogs(aDialogs) {
  setObjectName(QStringLiteral("formWizard"));
  setWindowTitle(QStringLiteral("Wizard"));
  // Fixed border with only a close button, above other windows.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
  setSizeGripEnabled(false);
  // With a fixed size, page layouts must fit 500 × 496, which is why the radio buttons and labels
  // wrap.
  setFixedSize(kClientWidth, kClientHeight);
  // Debian has no Segoe UI; Open Sans stands in for it.
  QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"));
  QFont font(QStringLiteral("Segoe UI"));
  font.setPointSize(kBaseFontPt);
  setFont(font);

  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The page order fixes the indices used elsewhere: 0 Output, 1 Image directory, 2 Input, 3 Other
  // settings.
  const QString pageNames[] = {QStringLiteral("tsOutput"), QStringLiteral("tsImageDir"), QStringLiteral("tsInput"),
                               QStringLiteral("tsOther")};
  for (const QString& name : pageNames) {
    auto* page = new QWidget(PageControl1);
    page->setObjectName(name);
    PageControl1->addWidget(page);
  }
  // Each builder sets member pointers that the connections below and FormShow dereference, so
  // these calls must come first.
  BuildOutputPage(PageControl1->widget(0));
  BuildImageDirPage(PageControl1->widget(1));
  BuildInputPage(PageControl1->widget(2));
  BuildOtherPage(PageControl1->widget(3));

  auto* pnlBottom = new QFrame(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFrameShape(QFrame::NoFrame);
  btnContinue = new QPushButton(WizardTexts::Continue, pnlBottom);
  btnContinue->setObjectName(QStringLiteral("btnContinue"));
  btnContinue->setDefault(true);
  btnContinue->setMinimumWidth(90);
  auto* bottomLayout = new QHBoxLayout(pnlBottom);
  bottomLayout->setContentsMargins(12, 8, 12, 10);
  bottomLayout->addStretch(1);
  bottomLayout->addWidget(btnContinue);

  auto* mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  mainLayout->addWidget(PageControl1, 1);
  mainLayout->addWidget(pnlBottom, 0);

  // Set before currentChanged is connected, so PageControl1Change does not run during
  // construction.
  PageControl1->setCurrentIndex(0);
  connect(PageControl1, &QStackedWidget::currentChanged, this, [this] { PageControl1Change(); });
  connect(btnContinue, &QPushButton::clicked, this, [this] { btnContinueClick(); });
  connect(btnImageDir, &QPushButton::clicked, this, [this] { btnImageDirClick(); });
  // The cast holds because BuildInputPage created cbbScanner as a TDropDownComboBox; opening the
  // list refills it from the host each time.
  static_cast<TDropDownComboBox*>(cbbScanner)->OnDropDown = [this] { cbbScannerDropDown(); };
  connect(trcPageLength, &QSlider::valueChanged, this, [this] { trcPageLengthChange(); });
  connect(trcBubble, &QSlider::valueChanged, this, [this] { trcBubbleChange(); });
  connect(trcRegistration, &QSlider::valueChanged, this, [this] { trcRegistrationChange(); });
  // The tip follows the handle from press through drag and is hidden on release; the value labels
  // are updated separately through valueChanged.
  for (QSlider* track : {trcPageLength, trcBubble, trcRegistration}) {
    connect(track, &QSlider::sliderPressed, this, [this, track] { ShowTrackTip(track); });
    connect(track, &QSlider::sliderMoved, this, [this, track] { ShowTrackTip(track); });
    connect(track, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
  }
}

void TformWizard::BuildOutputPage(QWidget* aPage) {
  auto* layout = new QVBoxLayout(aPage);
  layout->setContentsMargins(20, 16, 20, 8);
  layout->setSpacing(14);
  layout->addWidget(NewTitle(QStringLiteral("lblOutputTitle"), QStringLiteral("Output"), aPage));
  rdBtnExcel = new TWrapRadioButton(
      QStringLiteral("I want Quorvex OMR to write my data into a custom Excel spreadsheet. [more common]"), aPage);
  rdBtnExcel->setObjectName(QStringLiteral("rdBtnExcel"));
  // Excel is preselected and the CSV choice is disabled, so the Output page starts with a usable
  // choice.
  rdBtnExcel->setChecked(true);
  rdBtnCsv = new TWrapRadioButton(
      QStringLiteral("I want Quorvex OMR to write my data into a text file (.csv).    "
                     "[less common, NOT YET AVAILABLE]"),
      aPage);
  rdBtnCsv->setObjectName(QStringLiteral("rdBtnCsv"));
  rdBtnCsv->setEnabled(false);
  layout->addWidget(rdBtnExcel);
  layout->addWidget(rdBtnCsv);
  layout->addStretch(1);
}

void TformWizard::BuildImageDirPage(QWidget* aPage) {
  auto* layout = new QVBoxLayout(aPage);
  layout->setContentsMargins(20, 16, 20, 8);
  layout->setSpacing(14);
  layout->addWidget(NewTitle(QStringLiteral("lblImageDirTitle"), QStringLiteral("Image directory"), aPage));
  layout->addWidget(NewLabel(QStringLiteral("lblImageDir"),
                             QStringLiteral("Quorvex will read all TIF and PDF images in this   folder:"), aPage));
  edtDir = new QLineEdit(aPage);
  edtDir->setObjectName(QStringLiteral("edtDir"));
  // The path is only set by the folder picker or from stored settings, never by typing.
  edtDir->setReadOnly(true);
  btnImageDir = new QPushButton(QStringLiteral("..."), aPage);
  btnImageDir->setObjectName(QStringLiteral("btnImageDir"));
  btnImageDir->setAutoDefault(false);
  btnImageDir->setFixedWidth(32);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(edtDir, 1);
  row->addWidget(btnImageDir, 0);
  layout->addLayout(row);
  layout->addStretch(1);
}

void TformWizard::BuildInputPage(QWidget* aPage) {
  auto* layout = new QVBoxLayout(aPage);
  layout->setContentsMargins(20, 16, 20, 8);
  layout->setSpacing(12);
  layout->addWidget(NewTitle(QStringLiteral("lblInputTitle"), QStringLiteral("Input"), aPage));
  layout->addWidget(NewLabel(QStringLiteral("lblInput"),
                             QStringLiteral("If you are scanning through Quorvex, select the scanner. If you are "
                                            "not scanning through Quorvex, select \u201Cjust read the folder\u201D."),
                             aPage));
  layout->addWidget(NewNote(QStringLiteral("lblWia"),
                            QStringLiteral("(Quorvex does not support WIA. Do not select a scanner with a WIA "
                                           "driver. )"),
                            aPage, true));
  cbbScanner = SetUpList(new TDropDownComboBox(aPage), QStringLiteral("cbbScanner"));
  cbbScanner->addItem(WizardTexts::JustReadTheFolder);
  // Only the placeholder exists until FormShow or a drop-down loads the scanner names.
  cbbScanner->setCurrentIndex(0);
  layout->addWidget(cbbScanner);
  layout->addSpacing(8);
  layout->addWidget(NewNote(QStringLiteral("lblReminder"),
                            QStringList{QStringLiteral("Reminder : Please scan pages as"), QString(),
                                        QStringLiteral("- US-Letter sized"),
                                        QStringLiteral("- Black/White ( not gray or color)"),
                                        QStringLiteral("- 200 dpi")}
                                .join(QLatin1Char('\n')),
                            aPage, true));
  layout->addStretch(1);
}

void TformWizard::BuildOtherPage(QWidget* aPage) {
  auto* layout = new QVBoxLayout(aPage);
  layout->setContentsMargins(20, 12, 20, 4);
  layout->setSpacing(3);
  layout->addWidget(NewTitle(QStringLiteral("lblOtherTitle"), QStringLiteral("Other settings"), aPage));
  layout->addSpacing(4);

  layout->addWidget(NewHeading(QStringLiteral("lblScannerInterface"), QStringLiteral("Scanner interface"), aPage));
  cbbScannerInterface = SetUpList(new QComboBox(aPage), QStringLiteral("cbbScannerInterface"));
  cbbScannerInterface->addItems(WizardTexts::ScannerInterfaces());
  // Must follow addItems, because an index beyond the items would leave no selection.
  cbbScannerInterface->setCurrentIndex(kDesignedScannerInterface);
  // The items are longer than the window is wide: let the open list show them whole.
  cbbScannerInterface->view()->setTextElideMode(Qt::ElideNone);
  // The open list is made as wide as its widest item plus a 24-pixel margin, even though the
  // closed box stays narrower.
  cbbScannerInterface->view()->setMinimumWidth(cbbScannerInterface->view()->sizeHintForColumn(0) + 24);
  layout->addWidget(cbbScannerInterface);
  layout->addSpacing(8);

  layout->addWidget(NewHeading(QStringLiteral("lblPageLength"), QStringLiteral("Page length"), aPage));
  layout->addWidget(
      NewNote(QStringLiteral("lblRows"), QStringLiteral("Number of rows on the scanned page: (5-60)"), aPage, false));
  trcPageLength = NewTrackBar(QStringLiteral("trcPageLength"), 5, 60, 60, aPage);
  lblPageValue = NewLabel(QStringLiteral("lblPageValue"), QString::number(trcPageLength->value()), aPage);
  lblPageValue->setAlignment(Qt::AlignHCenter);
  layout->addWidget(lblPageValue);
  layout->addWidget(trcPageLength);
  layout->addSpacing(8);

  layout->addWidget(NewHeading(QStringLiteral("lblColumnFormat"), QStringLiteral("Column format"), aPage));
  cbbColumn = SetUpList(new QComboBox(aPage), QStringLiteral("cbbColumn"));
  cbbColumn->addItems({QStringLiteral("44"), QStringLiteral("15")});
  cbbColumn->setCurrentIndex(0);
  // Overrides SetUpList's minimum-contents sizing; with only two short items the box fits them and
  // a stretch keeps it left-aligned.
  cbbColumn->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* columnRow = new QHBoxLayout;
  columnRow->addWidget(cbbColumn);
  columnRow->addStretch(1);
  layout->addLayout(columnRow);
  layout->addSpacing(8);

  layout->addWidget(NewHeading(QStringLiteral("lblSensitivity"), QStringLiteral("OMR sensitivity"), aPage));
  layout->addWidget(NewNote(QStringLiteral("lblBubble"),
                            QStringLiteral("Bubble Threshold - 5 (detects very light marks) 30 (detects only very "
                                           "dark marks )"),
                            aPage, false));
  trcBubble = NewTrackBar(QStringLiteral("trcBubble"), 5, 30, 15, aPage);
  lblBubbleValue = NewLabel(QStringLiteral("lblBubbleValue"), QString::number(trcBubble->value()), aPage);
  layout->addWidget(lblBubbleValue);
  layout->addWidget(trcBubble);
  layout->addWidget(NewNote(QStringLiteral("lblRegistration"),
                            QStringLiteral("Registration Threshold - 20 (light registration marks) 80 (dark "
                                           "registration marks)"),
                            aPage, false));
  trcRegistration = NewTrackBar(QStringLiteral("trcRegistration"), 20, 80, 60, aPage);
  lblRegValue = NewLabel(QStringLiteral("lblRegValue"), QString::number(trcRegistration->value()), aPage);
  layout->addWidget(lblRegValue);
  layout->addWidget(trcRegistration);
  layout->addStretch(1);
}

// Setting index 1 fires PageControl1Change, which does nothing off page 3; Continue is enabled
// whether or not the stored folder exists.
void TformWizard::StartOnImageDirPage() {
  PageControl1->setCurrentIndex(1);
  btnContinue->setEnabled(true);
}

void TformWizard::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  // Spontaneous show events come from the window system, for example when the window is restored,
  // so the settings are loaded only when the program shows the dialog and are not reloaded over
  // the user's edits.
  if (!aEvent->spontaneous()) FormShow();
}

void TformWizard::done(int aResult) {
  // Runs on both accept and reject, so the instance is back on page 0 with "Continue" if it is
  // shown again.
  FormClose();
  QDialog::done(aResult);
}

void TformWizard::FormShow() {
  const TSettings* settings = FHost.WizardSettings();
  if (settings == nullptr) return;

  edtDir->setText(settings->Value(SettingsKeys::ImgPath));

  // Loads the current scanner names first so that the stored choice can be matched against them.
  cbbScannerDropDown();
  const int input = cbbScanner->findText(settings->Value(SettingsKeys::Input), Qt::MatchFixedString);
  // A stored scanner that is no longer present, or an empty value, falls back to index 0, "just
  // read the folder".
  cbbScanner->setCurrentIndex(input >= 0 ? input : 0);

  const QString scannerInf = settings->Value(SettingsKeys::ScannerInf);
  // A stored interface that matches no item makes findText return -1, which leaves the list
  // without a selection; an empty value keeps the designed default.
  if (!scannerInf.isEmpty()) cbbScannerInterface->setCurrentIndex(cbbScannerInterface->findText(scannerInf, Qt::MatchFixedString));

  // Without a designed fallback here, a stored count other than "44" or "15" gives -1 and leaves
  // the list without a selection.
  cbbColumn->setCurrentIndex(cbbColumn->findText(settings->Value(SettingsKeys::ColCount), Qt::MatchFixedString));

  // A value that is not a whole number (only possible by editing the file) keeps the designed one.
  const std::pair<const QString&, QSlider*> tracks[] = {{SettingsKeys::AMThreshold, trcBubble},
                                                        {SettingsKeys::RMThreshold, trcRegistration},
                                                        {SettingsKeys::RowCount, trcPageLength}};
  for (const auto& [key, track] : tracks) {
    const QString stored = settings->Value(key);
    int position = 0;
    // An empty value keeps the slider's designed position; out-of-range numbers are clamped, so a
    // stored "100" on the 5..30 bubble bar sets 30.
    if (!stored.isEmpty() && StoredPosition(stored, track, position)) track->setValue(position);
  }

  // Refreshed explicitly because setValue emits valueChanged only when the position actually
  // changes.
  lblPageValue->setText(QString::number(trcPageLength->value()));
  lblBubbleValue->setText(QString::number(trcBubble->value()));
  lblRegValue->setText(QString::number(trcRegistration->value()));
}

void TformWizard::FormClose() {
  // Returning to page 0 fires PageControl1Change, which ignores every page but 3.
  PageControl1->setCurrentIndex(0);
  btnContinue->setText(WizardTexts::Continue);
  btnContinue->setEnabled(true);
}

void TformWizard::cbbScannerDropDown() {
  // Clearing also clears the selection: a list opened and closed without a pick stays empty.
  cbbScanner->clear();
  cbbScanner->addItem(WizardTexts::JustReadTheFolder);
  cbbScanner->addItems(FHost.ScannerSourceNames());
  cbbScanner->setCurrentIndex(-1);
}

void TformWizard::btnContinueClick() {
  // The button's caption holds the wizard's state: it reads "Finish" only after page 3 has been
  // reached and is reset by FormClose.
  if (btnContinue->text() == WizardTexts::Finish) {
    if (Finish()) accept();
    return;
  }

  // Leaving page 0 requires an output file: Excel opens an existing workbook, while CSV asks for a
  // new save name.
  if (PageControl1->currentIndex() == 0) {
    QString fileName;
    if (rdBtnExcel->isChecked()) {
      fileName = FDialogs.OpenFileDlg(
          QString(),
          QStringLiteral("Excel Files (*.xls)|*.xls|Excel Macro Files (*.xlsm)|*.xlsm|Excelx Files (*.xlsx)|*.xlsx"),
          2);
    } else {
      fileName = FDialogs.SaveFileDlg(QString(), QStringLiteral("CSV Files (*.csv)|*.csv"), QStringLiteral("csv"));
    }
    // A cancelled dialog returns an empty name and keeps the wizard on page 0.
    if (fileName.isEmpty()) return;
    try {
      FHost.OpenFile(fileName);
    } catch (const std::exception& e) {
      FDialogs.ShowError(QString::fromUtf8(e.what()));
      return;
    }
  }

  // Clamped to the last page, index 3; in practice page 3 is left only through the Finish branch
  // above.
  const int next = std::min(PageControl1->currentIndex() + 1, PageControl1->count() - 1);
  PageControl1->setCurrentIndex(next);
  if (next == 1) {
    const QFileInfo dir(edtDir->text());
    // The image-directory page enables Continue only for a non-empty path that names an existing
    // directory.
    btnContinue->setEnabled(!edtDir->text().isEmpty() && dir.isDir());
  } else {
    // Pages 2 and 3 need no check; the Input page accepts any scanner choice, including no pick.
    btnContinue->setEnabled(next >= 2);
  }
}

void TformWizard::btnImageDirClick() {
  const QString folder = FDialogs.PickFolderDlg();
  // Cancelling the picker leaves the path and the button state as they were.
  if (folder.isEmpty()) return;
  edtDir->setText(folder);
  btnContinue->setEnabled(QFileInfo(folder).isDir());
}

void TformWizard::PageControl1Change() {
  if (PageControl1->currentIndex() != 3) return;
  btnContinue->setText(WizardTexts::Finish);
  // A scanner interface only matters when a scanner is chosen: index 0 is "just read the folder"
  // and -1 means no pick, and both disable it.
  cbbScannerInterface->setEnabled(cbbScanner->currentIndex() > 0);
}

void TformWizard::trcPageLengthChange() { lblPageValue->setText(QString::number(trcPageLength->value())); }

void TformWizard::trcBubbleChange() { lblBubbleValue->setText(QString::number(trcBubble->value())); }

void TformWizard::trcRegistrationChange() { lblRegValue->setText(QString::number(trcRegistration->value())); }

// Fills a slider style option by hand so the style can report where the handle is drawn, then
// places the tip 4 pixels below its centre.
void TformWizard::ShowTrackTip(QSlider* aTrack) {
  QStyleOptionSlider option;
  option.initFrom(aTrack);
  option.orientation = aTrack->orientation();
  option.minimum = aTrack->minimum();
  option.maximum = aTrack->maximum();
  option.sliderPosition = aTrack->sliderPosition();
  option.sliderValue = aTrack->value();
  option.tickPosition = aTrack->tickPosition();
  option.tickInterval = aTrack->tickInterval();
  option.upsideDown = aTrack->invertedAppearance();
  option.subControls = QStyle::SC_SliderHandle;
  const QRect handle = aTrack->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, aTrack);
  const QPoint below = aTrack->mapToGlobal(QPoint(handle.center().x(), handle.bottom() + 4));
  // Shows sliderPosition rather than value, so the tip follows the handle while it is being
  // dragged.
  QToolTip::showText(below, QString::number(aTrack->sliderPosition()), aTrack);
}

bool TformWizard::Finish() {
  // Built before the file is opened so every value comes from the controls as they are now; with
  // no scanner picked, currentText is an empty string.
  const std::pair<QString, QString> values[] = {
      {SettingsKeys::Output, rdBtnExcel->isChecked() ? WizardTexts::ExcelOutput : WizardTexts::TextOutput},
      {SettingsKeys::ImgPath, edtDir->text()},
      {SettingsKeys::Input, cbbScanner->currentText()},
      {SettingsKeys::ScannerInf, cbbScannerInterface->currentText()},
      {SettingsKeys::ColCount, cbbColumn->currentText()},
      {SettingsKeys::RMThreshold, QString::number(trcRegistration->value())},
      {SettingsKeys::AMThreshold, QString::number(trcBubble->value())},
      {SettingsKeys::RowCount, QString::number(trcPageLength->value())},
  };
  try {
    TProfileFile ini(FHost.SettingsFilePath());
    // Each WriteString rereads and replaces the whole file, so a failure on a later key leaves the
    // earlier keys already written.
    for (const auto& [key, value] : values) ini.WriteString(SettingsSection, key, value);
  } catch (const std::exception& e) {  // EProfileError: "Unable to write to <path>"
    FDialogs.ShowError(QString::fromUtf8(e.what()));
    // Returning false keeps the dialog open, because btnContinueClick calls accept only on
    // success.
    return false;
  }
  return true;
}
