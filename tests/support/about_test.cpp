// The about box offscreen: the short version rule, the labels, the link.
#include "fmAbout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QtTest/QTest>

namespace {

TEST(AboutTest, ShortVersionRule) {
  struct Case { const char* version; const char* expected; };
  const Case cases[] = {{"2.2.0.0", "2.2"}, {"1.10.0.0", "1.1"}, {"7", "7"},   {"12", "1"},
                        {"3.", "3."},        {".5", ".5"},        {"", ""},     {"10.25.1", "10.2"}};
  for (const Case& c : cases) EXPECT_EQ(ShortVersion(c.version), c.expected) << c.version;
  // The version compiled in is the project's.
  EXPECT_EQ(ProgramFileVersion(), "2.2.0.0");
}

// Before show() both labels hold their placeholder texts; only show() fills them, so the checks
// must come in this order.
TEST(AboutTest, LabelsFilledOnShow) {
  TfrmAbout about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(381, 104));
  EXPECT_EQ(about.lblName->text(), "lblName");
  EXPECT_EQ(about.lblVersion->text(), "lblVersion");
  about.show();
  EXPECT_EQ(about.lblVersion->text(), "Version 2.2");
  EXPECT_EQ(about.lblName->text(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  EXPECT_EQ(about.lblName->pos(), QPoint(104, 12));
  EXPECT_EQ(about.Label1->geometry(), QRect(264, 76, 81, 13));

  TfrmAbout renamed(nullptr, "omr-renamed", "1.10.0.0");
  renamed.show();
  EXPECT_EQ(renamed.lblVersion->text(), "Version 1.1");
  EXPECT_EQ(renamed.lblName->text(), "omr-renamed");

  // An empty version leaves both labels at their placeholders, even though a name is given.
  TfrmAbout noVersion(nullptr, "omr", "");
  noVersion.show();
  EXPECT_EQ(noVersion.lblVersion->text(), "lblVersion");
  EXPECT_EQ(noVersion.lblName->text(), "lblName");
}

class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& aUrl) { Urls << aUrl; }
};

// setUrlHandler routes every https link to the catcher's Open slot rather than to a browser, so
// each click can be counted. The slot name passed must match the declared slot.
TEST(AboutTest, LinkOpensTheLabelsAddress) {
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  TfrmAbout about;
  about.show();
  QTest::mouseClick(about.Label1, Qt::LeftButton);
  // A text without a scheme comes back with https in front, as the second expected address shows.
  about.Label1->setText("example.org/help");
  QTest::mouseClick(about.Label1, Qt::LeftButton);
  // The handler is removed before the ASSERT, which could leave the test early, so it never points
  // at the catcher once the catcher is gone.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.Urls.size(), 2);
  EXPECT_EQ(catcher.Urls[0], QUrl("https://quorvex.example"));
  EXPECT_EQ(catcher.Urls[1], QUrl("https://example.org/help"));
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen lets the widgets be shown without a display; a platform already set in the
  // environment is kept.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "about_test.moc"
