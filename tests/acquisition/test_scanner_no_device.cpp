// No scanner at all (an empty dll.conf): the source list is empty and a scanner named in the
// settings gives the scanner-mode controls without any acquisition or message.
#include <gtest/gtest.h>

#include "input_start.h"
#include "scanner.h"
#include "scanner_test_util.h"

using namespace SettingsValues;

namespace {

TEST(NoDevice, EmptySourceListAndSilentScannerMode) {
  QTemporaryDir tmp;
  TSaneScanner scanner;
  ASSERT_TRUE(scanner.LoadLibrary());
  EXPECT_EQ(scanner.SourceCount(), 0);
  EXPECT_TRUE(scanner.SourceList().isEmpty());
  EXPECT_EQ(scanner.SelectedSource(), nullptr);
  scanner.SetLoaded(true);
  EXPECT_FALSE(scanner.Loaded());
  EXPECT_EQ(scanner.SetAutoFeed(true), crInvalidState);

  TRecordingHost host;
  TRecordingDialogs dialogs;
  host.FSettings.FImgPath = tmp.path();
  host.Set("Input", "Noname frontend-tester");
  host.Set("ScannerInf", ShowScannerUIWithFeeder);
  TInputStart input(host, scanner, &dialogs);
  input.StartInput();
  EXPECT_EQ(host.Calls,
            QStringList({"HideNote", "ShowStartButton:Click here to  SCAN", "ResumeScoreThread:" + tmp.path() + "/"}));
  EXPECT_FALSE(scanner.Enabled());
  WaitFor([] { return false; }, 100);
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(host.ScanCount, 0);
}

TEST(NoDevice, NoLibraryMeansNoSources) {
  TSaneScanner scanner;  // LoadLibrary not called
  EXPECT_EQ(scanner.SourceCount(), 0);
  EXPECT_TRUE(scanner.SourceList().isEmpty());
}

}  // namespace
