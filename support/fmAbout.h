#pragma once
// TfrmAbout: the about box. The executable's file name, "Version " and the short form of the
// program's file version, the maker's notice and a link to the maker's web site.

#include <QDialog>
#include <QLabel>
#include <QString>

// The leading part of aVersion up to and including the first character after its first dot
// ("2.2.0.0" -> "2.2", "1.10.0.0" -> "1.1"); without a dot, its first character.
QString ShortVersion(const QString& aVersion);

// The file version compiled into the program (the CMake project version).
QString ProgramFileVersion();

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  // aExeName and aFileVersion default to the running executable's name and the compiled-in
  // version; an empty aFileVersion leaves both labels at their placeholders.
  explicit TfrmAbout(QWidget* aParent = nullptr, QString aExeName = {}, QString aFileVersion = {});

  QLabel* Image1 = nullptr;
  QLabel* lblName = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblNotice = nullptr;
  QLabel* Label1 = nullptr;

  void Label1Click();

 protected:
  void showEvent(QShowEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void FormShow();

  QString FExeName;
  QString FFileVersion;
};
