/*
 * Shows a fixed-size modal about box. The constructor settles the executable name and version,
 * lays out five labels at fixed positions and centres the box on its parent. The name and version
 * texts are filled in only when the program shows the box. A click on the link label opens an
 * address built from that label's text.
 */
#include "fmAbout.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QShowEvent>
#include <QUrl>

#ifndef QUORVEX_FILE_VERSION
#error "QUORVEX_FILE_VERSION must be defined by the build"
#endif

namespace {
QFont PixelFont(const QString& aFamily, int aPixels) {
  QFont f(aFamily);
  f.setPixelSize(aPixels);
  return f;
}
}  // namespace

// "12.5" has its dot at index 2 and keeps left(4), "12.5"; "7" gives "7", and an empty text stays
// empty.
QString ShortVersion(const QString& aVersion) {
  const qsizetype dot = aVersion.indexOf(QLatin1Char('.'));
  if (dot < 0) return aVersion.left(1);
  return aVersion.left(dot + 2);
}

QString ProgramFileVersion() { return QStringLiteral(QUORVEX_FILE_VERSION); }

TfrmAbout::TfrmAbout(QWidget* aParent, QString aExeName, QString aFileVersion)
    : QDialog(aParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FExeName(std::move(aExeName)),
      FFileVersion(std::move(aFileVersion)) {
  if (FExeName.isEmpty()) FExeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  // A defaulted argument is a null QString and takes the compiled-in version; an empty but
  // non-null one is kept, so FormShow leaves the placeholders.
  if (FFileVersion.isNull()) FFileVersion = ProgramFileVersion();
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  setFont(PixelFont(QStringLiteral("Segoe UI"), 11));
  setFixedSize(381, 104);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setModal(true);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(8, 25, 64, 64);
  Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/logo.png")));
  Image1->setAttribute(Qt::WA_TranslucentBackground);

  // lblName and lblVersion start with placeholder texts and are only positioned, not sized;
  // FormShow sizes them after setting the real text.
  lblName = new QLabel(QStringLiteral("lblName"), this);
  lblName->setObjectName(QStringLiteral("lblName"));
  lblName->move(104, 12);
  lblName->setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
  lblName->setStyleSheet(QStringLiteral("color: rgb(229, 98, 82);"));

  lblVersion = new QLabel(QStringLiteral("lblVersion"), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->move(104, 44);

  lblNotice = new QLabel(QStringLiteral("\u00A9 Quorvex Software"), this);
  lblNotice->setObjectName(QStringLiteral("lblNotice"));
  lblNotice->setGeometry(104, 76, 157, 13);

  Label1 = new QLabel(QStringLiteral("quorvex.example"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(264, 76, 81, 13);
  QFont linkFont = PixelFont(QStringLiteral("MS Sans Serif"), 11);
  linkFont.setUnderline(true);
  Label1->setFont(linkFont);
  Label1->setStyleSheet(QStringLiteral("color: blue;"));
  Label1->setCursor(Qt::PointingHandCursor);
  // Clicks on the link label reach eventFilter through this filter, since a plain QLabel has no
  // click signal.
  Label1->installEventFilter(this);

  if (aParent) {
    const QPoint centre = aParent->geometry().center();
    move(centre.x() - width() / 2, centre.y() - height() / 2);
  }
}

void TfrmAbout::showEvent(QShowEvent* aEvent) {
  QDialog::showEvent(aEvent);
  // Spontaneous shows come from the window system, such as restoring a minimised window; only
  // shows requested by the program refresh the labels.
  if (!aEvent->spontaneous()) FormShow();
}

void TfrmAbout::FormShow() {
  if (FFileVersion.isEmpty()) return;  // no version: both labels keep their placeholders
  lblVersion->setText(QStringLiteral("Version ") + ShortVersion(FFileVersion));
  lblVersion->adjustSize();
  lblName->setText(FExeName);
  lblName->adjustSize();
}

bool TfrmAbout::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == Label1 && aEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(aEvent)->button() == Qt::LeftButton) {
    Label1Click();
    // Returning true consumes the left-button release, so the label does nothing else with it.
    return true;
  }
  return QDialog::eventFilter(aWatched, aEvent);
}

void TfrmAbout::Label1Click() {
  // The address is always the label's current text; a failure to open it is not reported.
  QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + Label1->text()));
}
