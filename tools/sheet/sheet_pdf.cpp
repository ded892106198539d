#include "sheet_pdf.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRectF>
#include <QSaveFile>
#include <QString>

#include <algorithm>

namespace {

// Painter units per inch.
constexpr double Unit = 1200;
// Pink: its brightness (about 170 of 255) lies above the half-brightness threshold of a
// black-and-white scan and of the engine's reduction, so the text never reaches a box count.
const QColor DropoutTone(235, 140, 140);
const QColor RingTone(50, 50, 50);

QRectF Scaled(const TInchRect& aR) {
  return QRectF(aR.X1 * Unit, aR.Y1 * Unit, (aR.X2 - aR.X1) * Unit, (aR.Y2 - aR.Y1) * Unit);
}

QFont TextFont(double aInches) {
  QFont font(QStringLiteral("Open Sans"));
  font.setPixelSize(std::max(1, static_cast<int>(aInches * Unit)));
  return font;
}

}  // namespace

void WriteBlankPdf(const std::string& aPath, const TSheetSpec& aSpec) {
  CheckSpec(aSpec);
  const TSheetGeometry g = SheetGeometry(aSpec);

  // Written through a save file so that a failed run leaves any earlier file as it was.
  QSaveFile file(QString::fromStdString(aPath));
  if (!file.open(QIODevice::WriteOnly))
    throw ESheetError("Cannot write " + aPath + ": " + file.errorString().toStdString());
  {
    QPdfWriter writer(&file);
    writer.setCreator(QStringLiteral("quorvex-sheet"));
    writer.setTitle(QStringLiteral("Quorvex OMR answer sheet"));
    writer.setResolution(static_cast<int>(Unit));
    writer.setPageSize(QPageSize(QSizeF(aSpec.PageWidth, aSpec.PageHeight), QPageSize::Inch, QString(),
                                 QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);

    QPainter p;
    if (!p.begin(&writer)) throw ESheetError("Cannot draw into " + aPath + ".");
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(Scaled(g.LeftRefMark));
    p.drawRect(Scaled(g.RightRefMark));
    for (const auto& r : g.LeftRowMarks) p.drawRect(Scaled(r));
    for (const auto& r : g.RightRowMarks) p.drawRect(Scaled(r));

    // Outlines: the stroke runs from the bubble's edge inwards by the ring width, clear of
    // the detection box in the middle.
    QPen ring(RingTone);
    ring.setWidthF(g.RingWidth * Unit);
    p.setBrush(Qt::NoBrush);
    p.setPen(ring);
    for (const TBubble& b : g.Bubbles) {
      const double rx = (b.RadiusX - g.RingWidth / 2) * Unit, ry = (b.RadiusY - g.RingWidth / 2) * Unit;
      p.drawEllipse(QPointF(b.CentreX * Unit, b.CentreY * Unit), rx, ry);
    }

    p.setPen(DropoutTone);
    p.setFont(TextFont(0.075));
    for (const TBubble& b : g.Bubbles) {
      const QRectF box((b.CentreX - b.RadiusX) * Unit, (b.CentreY - b.RadiusY) * Unit, 2 * b.RadiusX * Unit,
                       2 * b.RadiusY * Unit);
      p.drawText(box, Qt::AlignCenter, QString(QChar(b.Letter)));
    }

    // Row numbers between the left row mark and the first bubble.
    for (int r = 1; r <= aSpec.Rows; ++r) {
      const TBubble& first = g.Bubbles[static_cast<std::size_t>((r - 1) * aSpec.Cols)];
      const TInchRect& mark = g.LeftRowMarks[static_cast<std::size_t>(r - 1)];
      const double left = mark.X2 + 0.005, right = first.CentreX - first.RadiusX - 0.005;
      if (right - left < 0.04) continue;
      p.setFont(TextFont(std::min(0.07, (right - left) / 1.3)));
      p.drawText(QRectF(left * Unit, mark.Y1 * Unit, (right - left) * Unit, (mark.Y2 - mark.Y1) * Unit),
                 Qt::AlignRight | Qt::AlignVCenter, QString::number(r));
    }

    const double footerTop = g.LeftRowMarks.back().Y2 + 0.08;
    if (footerTop + 0.12 < aSpec.PageHeight - 0.2) {
      const QString layout = aSpec.Layout == sl44 ? QStringLiteral("44 columns")
                                                  : QStringLiteral("15-column layout, %1 bubbles per row").arg(aSpec.Cols);
      p.setFont(TextFont(0.09));
      p.drawText(QRectF(0.5 * Unit, footerTop * Unit, (aSpec.PageWidth - 1) * Unit, 0.12 * Unit),
                 Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Quorvex OMR answer sheet: %1 rows, %2. Fill each chosen bubble completely "
                                "with a dark pen or pencil; keep the black marks clean.")
                     .arg(aSpec.Rows)
                     .arg(layout));
    }
    if (!p.end()) throw ESheetError("Cannot finish " + aPath + ".");
  }
  if (!file.commit()) throw ESheetError("Cannot write " + aPath + ": " + file.errorString().toStdString());
}
