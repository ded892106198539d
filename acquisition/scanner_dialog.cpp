/*
 * Builds the scanner dialog's form from the device's option list. When a control changes,
 * ApplyOption or ApplyPageSize sends the value to the device and keeps any error text. A
 * zero-delay timer then calls Rebuild, which deletes the old form, reads the options again and
 * lays them out by group under an optional page-size row. TScannerDialogRunner shows the dialog
 * modally and reports whether Scan was pressed.
 */
#include "scanner_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The returned pointer points into aOptions and is valid only while that vector lives.
const TScanOption* Find(const std::vector<TScanOption>& aOptions, const char* aName) {
  for (const TScanOption& o : aOptions)
    if (o.Name == QLatin1String(aName)) return &o;
  return nullptr;
}

// Example: title "Resolution" with unit "dpi" gives "Resolution (dpi)". A "bit" unit is left out.
QString Label(const TScanOption& aOption) {
  QString text = aOption.Title.isEmpty() ? aOption.Name : aOption.Title;
  if (!aOption.Unit.isEmpty() && aOption.Unit != QLatin1String("bit")) text += QStringLiteral(" (%1)").arg(aOption.Unit);
  return text;
}

// Ten significant digits, so 300 shows as "300" and 0.5 as "0.5".
QString NumberText(double aValue) { return QString::number(aValue, 'g', 10); }

}  // namespace

const std::vector<TScannerDialog::TPageSize>& TScannerDialog::PageSizes() {
  static const std::vector<TPageSize> sizes = {
      {QStringLiteral("US Letter"), 215.9, 279.4},
      {QStringLiteral("A4"), 210.0, 297.0},
      {QStringLiteral("US Legal"), 215.9, 355.6},
  };
  return sizes;
}

// Each form Rebuild makes is added to FFormHolder inside the scroll area. The status label and the
// buttons stay outside it, so they survive rebuilds.
TScannerDialog::TScannerDialog(TScanDevice& aDevice, QWidget* aParent) : QDialog(aParent), FDevice(aDevice) {
  setWindowTitle(QStringLiteral("Scan with %1").arg(aDevice.ProductName()));
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* holder = new QWidget(scroll);
  FFormHolder = new QVBoxLayout(holder);
  FFormHolder->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(holder);
  outer->addWidget(scroll, 1);
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("status"));
  FStatus->setWordWrap(true);
  outer->addWidget(FStatus);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* scan = buttons->addButton(QStringLiteral("Scan"), QDialogButtonBox::AcceptRole);
  scan->setObjectName(QStringLiteral("scan"));
  scan->setDefault(true);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
  resize(460, 560);
  Rebuild();
}

void TScannerDialog::ApplyOption(const QString& aName, const QVariant& aValue) {
  const TOptionSetResult r = FDevice.SetOption(aName, aValue);
  // The message is kept in FStatusText because the label shows it only when Rebuild runs.
  FStatusText = r.Ok ? QString() : QStringLiteral("%1: %2").arg(aName, r.Message);
  // The control that called us is part of the form: replace the form once its signal is done.
  QTimer::singleShot(0, this, &TScannerDialog::Rebuild);
}

// The options are read fresh, so the ranges match the device now. A name that is not in PageSizes,
// such as "Maximum", leaves w and h at the range maxima.
void TScannerDialog::ApplyPageSize(const QString& aName) {
  const std::vector<TScanOption> options = FDevice.Options();
  const TScanOption* brx = Find(options, "br-x");
  const TScanOption* bry = Find(options, "br-y");
  if (!brx || !bry) return;
  // Example: A4 on a device with br-x Max 215.9 and br-y Max 296 gives w 210 and h 296.
  double w = brx->Max, h = bry->Max;
  for (const TPageSize& p : PageSizes())
    if (p.Name == aName) w = std::min(p.Width, brx->Max), h = std::min(p.Height, bry->Max);
  // The top-left corner goes to its minimum before the bottom-right is set. The results of these
  // two calls are not checked, so only br-x or br-y failures reach the status line.
  if (const TScanOption* tlx = Find(options, "tl-x")) FDevice.SetOption(tlx->Name, tlx->Min);
  if (const TScanOption* tly = Find(options, "tl-y")) FDevice.SetOption(tly->Name, tly->Min);
  const TOptionSetResult rx = FDevice.SetOption(brx->Name, w);
  const TOptionSetResult ry = FDevice.SetOption(bry->Name, h);
  FStatusText = rx.Ok && ry.Ok ? QString() : QStringLiteral("%1: %2").arg(aName, rx.Ok ? ry.Message : rx.Message);
  QTimer::singleShot(0, this, &TScannerDialog::Rebuild);
}

void TScannerDialog::AddPageSizeRow(QVBoxLayout* aLayout, const std::vector<TScanOption>& aOptions) {
  const TScanOption* brx = Find(aOptions, "br-x");
  const TScanOption* bry = Find(aOptions, "br-y");
  // The row appears only when both bottom-right options are settable single ranges and br-x is in
  // mm, because the page sizes are in mm.
  if (!brx || !bry || !brx->IsChoice() || !bry->IsChoice() || brx->Constraint != TScanOption::ocRange ||
      bry->Constraint != TScanOption::ocRange || brx->Unit != QLatin1String("mm"))
    return;
  const TScanOption* tlx = Find(aOptions, "tl-x");
  const TScanOption* tly = Find(aOptions, "tl-y");
  const double x0 = tlx ? tlx->Value.toDouble() : 0, y0 = tly ? tly->Value.toDouble() : 0;
  // The current size is bottom-right minus top-left. Example: tl 0,0 and br 210.5,297 matches A4
  // within tolerance.
  const double w = brx->Value.toDouble() - x0, h = bry->Value.toDouble() - y0;
  auto* combo = new QComboBox;
  combo->setObjectName(QStringLiteral("page-size"));
  QString current = QStringLiteral("Custom");
  // Devices round the area to their own steps: a size within 1.5 mm counts as that size.
  auto near = [](double a, double b) { return std::abs(a - b) <= 1.5; };
  for (const TPageSize& p : PageSizes()) {
    // Sizes larger than the device area are not offered. Example: US Legal, 355.6 mm high, is
    // skipped on a 297 mm bed.
    if (p.Width > brx->Max + 1.5 || p.Height > bry->Max + 1.5) continue;
    combo->addItem(p.Name);
    if (near(x0, 0) && near(y0, 0) && near(w, p.Width) && near(h, p.Height)) current = p.Name;
  }
  combo->addItem(QStringLiteral("Maximum"));
  if (current == QLatin1String("Custom") && near(x0, 0) && near(y0, 0) && near(w, brx->Max) && near(h, bry->Max))
    current = QStringLiteral("Maximum");
  // "Custom" is added only when nothing matches, so the combo can show the current area. Choosing
  // it sends nothing.
  if (current == QLatin1String("Custom")) combo->addItem(current);
  combo->setCurrentText(current);
  // textActivated fires only on a user choice, so the setCurrentText above does not resize the
  // area.
  connect(combo, &QComboBox::textActivated, this, [this](const QString& aName) {
    if (aName != QLatin1String("Custom")) ApplyPageSize(aName);
  });
  auto* row = new QFormLayout;
  row->addRow(QStringLiteral("Page size"), combo);
  aLayout->addLayout(row);
}

void TScannerDialog::Rebuild() {
  delete FForm;  // called from the event loop, never from a signal of the old form
  FForm = new QWidget;
  auto* layout = new QVBoxLayout(FForm);
  layout->setContentsMargins(0, 0, 0, 0);
  const std::vector<TScanOption> options = FDevice.Options();
  AddPageSizeRow(layout, options);

  QFormLayout* form = nullptr;
  QString group;
  for (const TScanOption& o : options) {
    if (o.Kind == TScanOption::okGroup) continue;
    // Same filter as IsChoice, except that buttons are kept here.
    if (!o.Active || !o.Settable || o.Count != 1 || o.Name.isEmpty()) continue;
    // A new group box starts whenever the group title changes between consecutive options.
    if (!form || o.Group != group) {
      group = o.Group;
      auto* box = new QGroupBox(group.isEmpty() ? QStringLiteral("Options") : group);
      form = new QFormLayout(box);
      layout->addWidget(box);
    }
    QWidget* w = nullptr;
    const QString name = o.Name;
    if (o.Kind == TScanOption::okButton) {
      auto* b = new QPushButton(o.Title.isEmpty() ? o.Name : o.Title);
      // Buttons send an invalid value; SetOption presses them and ignores the value.
      connect(b, &QPushButton::clicked, this, [this, name] { ApplyOption(name, {}); });
      form->addRow(QString(), b);
      b->setObjectName(name);
      b->setToolTip(o.Description);
      continue;
    }
    if (o.Kind == TScanOption::okBool) {
      auto* c = new QCheckBox;
      c->setChecked(o.Value.toBool());
      connect(c, &QCheckBox::toggled, this, [this, name](bool aOn) { ApplyOption(name, aOn); });
      w = c;
    } else if (o.Constraint == TScanOption::ocStringList || o.Constraint == TScanOption::ocWordList) {
      auto* c = new QComboBox;
      if (o.Constraint == TScanOption::ocStringList) {
        c->addItems(o.Strings);
        c->setCurrentText(o.Value.toString());
      } else {
        for (double v : o.Words) c->addItem(NumberText(v), v);
        // findData gives -1 when the current value is not in the word list, which leaves the combo
        // with no selection.
        c->setCurrentIndex(c->findData(o.Value.toDouble()));
      }
      const bool numeric = o.Constraint == TScanOption::ocWordList;
      // activated fires only on user choices, so setting the index during the build sends nothing
      // to the device.
      connect(c, &QComboBox::activated, this, [this, name, c, numeric](int aIndex) {
        ApplyOption(name, numeric ? c->itemData(aIndex) : QVariant(c->itemText(aIndex)));
      });
      w = c;
    } else if (o.Kind == TScanOption::okInt) {
      auto* s = new QSpinBox;
      // Without keyboard tracking, valueChanged fires when editing ends, not on each keystroke.
      // The handler is connected after setValue, so the initial value is not sent back.
      s->setKeyboardTracking(false);
      if (o.Constraint == TScanOption::ocRange) {
        // The range bounds and step are truncated to int.
        s->setRange(static_cast<int>(o.Min), static_cast<int>(o.Max));
        if (o.Quant > 0) s->setSingleStep(static_cast<int>(o.Quant));
      } else {
        s->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      }
      s->setValue(o.Value.toInt());
      connect(s, &QSpinBox::valueChanged, this, [this, name](int aValue) { ApplyOption(name, aValue); });
      w = s;
    } else if (o.Kind == TScanOption::okFixed) {
      auto* s = new QDoubleSpinBox;
      s->setKeyboardTracking(false);
      // Values show with two decimals, so finer values appear rounded in the spin box.
      s->setDecimals(2);
      if (o.Constraint == TScanOption::ocRange) {
        s->setRange(o.Min, o.Max);
        if (o.Quant > 0) s->setSingleStep(o.Quant);
      } else {
        s->setRange(-32768.0, 32767.99);
      }
      s->setValue(o.Value.toDouble());
      connect(s, &QDoubleSpinBox::valueChanged, this, [this, name](double aValue) { ApplyOption(name, aValue); });
      w = s;
    } else {
      auto* e = new QLineEdit(o.Value.toString());
      connect(e, &QLineEdit::editingFinished, this, [this, name, e] {
        // editingFinished also fires when focus leaves without a change; isModified keeps
        // unchanged text from being sent.
        if (e->isModified()) ApplyOption(name, e->text());
      });
      w = e;
    }
    w->setObjectName(name);
    w->setToolTip(o.Description);
    form->addRow(Label(o), w);
  }
  // The stretch keeps the groups at the top when the form is shorter than the scroll area.
  layout->addStretch(1);
  FFormHolder->addWidget(FForm);
  FStatus->setText(FStatusText);
  // The status line is hidden when there is no message.
  FStatus->setVisible(!FStatusText.isEmpty());
}

bool TScannerDialogRunner::Execute(TScanDevice& aDevice) {
  TScannerDialog dialog(aDevice, FParent);
  // Only the Scan button, through accept, yields Accepted; Cancel and closing the window give
  // false.
  return dialog.exec() == QDialog::Accepted;
}
