/*
 * Keeps each device's remembered option values in one JSON object keyed by product name. The
 * object is read from the file once, on the first Get or Put. Put replaces a device's whole entry
 * and rewrites the whole file. Get returns only bool, number and string values, sorted into apply
 * order.
 */
#include "scanner_choices.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

// Example: "source" gives 0 and "mode" gives 1. Any name not in the list, such as "brightness",
// gets 10, so it sorts after all listed names.
int ChoiceApplyRank(const QString& aOption) {
  // Mode and source change the ranges of resolution and scan area on many devices.
  static const char* const kOrder[] = {"source", "mode", "depth", "resolution", "x-resolution",
                                       "y-resolution", "tl-x", "tl-y", "br-x", "br-y"};
  for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i)
    if (aOption == QLatin1String(kOrder[i])) return i;
  return static_cast<int>(std::size(kOrder));
}

void TScanChoices::SetFileName(const QString& aFileName) {
  FFileName = aFileName;
  // Clearing the loaded state makes the next Get or Put read the new file, and the old values in
  // memory are dropped.
  FLoaded = false;
  FAll = {};
}

void TScanChoices::LoadIfNeeded() const {
  if (FLoaded) return;
  // The flag is set before the read, so a missing or unreadable file is not tried again.
  FLoaded = true;
  if (FFileName.isEmpty()) return;
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (doc.isObject()) FAll = doc.object();
}

std::vector<std::pair<QString, QVariant>> TScanChoices::Get(const QString& aProduct) const {
  LoadIfNeeded();
  std::vector<std::pair<QString, QVariant>> out;
  const QJsonObject dev = FAll.value(aProduct).toObject();
  for (auto it = dev.begin(); it != dev.end(); ++it) {
    const QJsonValue v = it.value();
    if (v.isBool() || v.isDouble() || v.isString()) out.emplace_back(it.key(), v.toVariant());
  }
  // The sort is stable, so options with equal rank keep the object's key order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return ChoiceApplyRank(a.first) < ChoiceApplyRank(b.first);
  });
  return out;
}

bool TScanChoices::Put(const QString& aProduct, const std::vector<std::pair<QString, QVariant>>& aValues,
                       QString* aError) {
  LoadIfNeeded();
  QJsonObject dev;
  for (const auto& [name, value] : aValues) dev.insert(name, QJsonValue::fromVariant(value));
  // Memory is updated before the write, so a failed write still keeps the values for this run.
  FAll.insert(aProduct, dev);
  if (FFileName.isEmpty()) return true;
  QSaveFile f(FFileName);
  if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(FAll).toJson()) < 0 || !f.commit()) {
    if (aError) *aError = f.errorString();
    return false;
  }
  return true;
}
