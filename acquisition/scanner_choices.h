#pragma once
// The scanner dialog's choices, remembered per device (by product name): option name and value.
// With a file name they are kept in a small JSON file (AppPath() + "scanner-choices.json",
// beside the settings file) and survive the run; without one they live for the run only.
// The file is written atomically; a missing or unreadable file gives no remembered choices.

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class TScanChoices {
 public:
  // Empty: in memory only.
  void SetFileName(const QString& aFileName);
  const QString& FileName() const { return FFileName; }

  // The remembered options of a device, source, mode, depth, resolution and scan area first
  // (ChoiceApplyRank), the others by name. Empty when none.
  std::vector<std::pair<QString, QVariant>> Get(const QString& aProduct) const;
  // Replaces the remembered options of a device and writes the file. Returns false (with
  // the reason in aError) when the file cannot be written; memory is updated anyway.
  bool Put(const QString& aProduct, const std::vector<std::pair<QString, QVariant>>& aValues,
           QString* aError = nullptr);

 private:
  void LoadIfNeeded() const;

  QString FFileName;
  mutable bool FLoaded = false;
  mutable QJsonObject FAll;
};

// Rank of an option when remembered values are applied: source, mode, depth, resolution and the
// scan area come first, since they change the ranges of the others on many devices.
int ChoiceApplyRank(const QString& aOption);
