// Scanning through the real SANE `test` and `pnm` backends into an image folder.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

#include "image_component.h"
#include "input_start.h"
#include "resolution.h"
#include "scanner.h"
#include "scanner_test_util.h"
#ifdef QUORVEX_HAVE_SHEETGEN
#include "sheet.h"
#endif

using namespace SettingsValues;

namespace {

// Both `test` devices report this name. The source list is expected to hold it twice.
const QString kTester = QStringLiteral("Noname frontend-tester");
// The source list is expected to hold this name twice as well.
const QString kPnm = QStringLiteral("Noname PNM file reader");

// US Letter at 200 dpi in 1-bit gray: what a sheet scan should be.
const std::vector<std::pair<QString, QVariant>> kLetterLineart = {
    {"mode", "Gray"}, {"depth", 1}, {"resolution", 200}, {"br-x", 215.9}, {"br-y", 279.4}};

// The image folder is <tmp>/img. Remembered device choices go to a JSON file in the test's own
// temporary folder, so no test sees another's choices.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTmp.isValid());
    FImg = FTmp.path() + "/img";
    QDir().mkpath(FImg);
    FHost.FSettings.FImgPath = FImg;
    // Held by pointer, so a test can drop it and build a new one.
    FScanner = std::make_unique<TSaneScanner>();
    ASSERT_TRUE(FScanner->LoadLibrary());
    // Set before the component is built over the scanner.
    FScanner->Choices().SetFileName(FTmp.path() + "/scanner-choices.json");
    FInput = std::make_unique<TInputStart>(FHost, *FScanner, &FDialogs);
    QObject::connect(FInput.get(), &TInputStart::BatchEnded, [this](const TBatchEnd& e) { FEnds.push_back(e); });
    // Runs inside IncrementScanCount, so LastSavedFile is the page just counted. FSaved thus keeps
    // transfer order.
    FHost.OnPageCounted = [this] { FSaved << FInput->LastSavedFile(); };
  }

  // Stores option values under a product name. A scan without the dialog applies them to that
  // device.
  void Remember(const QString& aProduct, const std::vector<std::pair<QString, QVariant>>& aValues) {
    ASSERT_TRUE(FScanner->Choices().Put(aProduct, aValues));
  }

  // One START in scanner mode; waits for the batch to end.
  void Scan(const QString& aInput, const QString& aScannerInf) {
    // Counts the ends seen so far, so an end from an earlier call is not taken for this one.
    const std::size_t before = FEnds.size();
    FHost.Set("Input", aInput);
    FHost.Set("ScannerInf", aScannerInf);
    FInput->StartInput();
    if (!WaitFor([&] { return FEnds.size() > before; })) {
      ADD_FAILURE() << "the batch did not end";
      // On a timeout a stopped end with 0 pages is added, so FEnds.back() in the caller still
      // refers to this call.
      FEnds.push_back({TBatchEnd::brStopped, 0, {}, "timed out"});
    }
    // Every ended batch must leave the scanner both disabled and unloaded.
    EXPECT_FALSE(FScanner->Enabled());
    EXPECT_FALSE(FScanner->Loaded());
  }

  QStringList Tifs() const { return FilesIn(FImg, "*.tif"); }

  QTemporaryDir FTmp;
  QString FImg;
  TRecordingHost FHost;
  TRecordingDialogs FDialogs;
  std::unique_ptr<TSaneScanner> FScanner;
  std::unique_ptr<TInputStart> FInput;
  std::vector<TBatchEnd> FEnds;
  QStringList FSaved;  // full names in the order of transfer
};

TEST_F(ScannerTest, SourceListHasBothTestDevicesByVendorAndModel) {
  const QStringList list = FScanner->SourceList();
  EXPECT_EQ(list.count(kTester), 2) << list.join(", ").toStdString();
  EXPECT_EQ(list.count(kPnm), 2);
  QStringList names;
  for (int i = 0; i < FScanner->SourceCount(); ++i) {
    names << FScanner->Source(i).Name;
    // Every source starts with ShowUI true.
    EXPECT_TRUE(FScanner->Source(i).ShowUI);
  }
  EXPECT_TRUE(names.contains("test:0") && names.contains("test:1")) << names.join(", ").toStdString();
}

TEST_F(ScannerTest, FeederBatchSavesTenOneBitPagesInTransferOrder) {
  Remember(kTester, kLetterLineart);
  // The test backend's feeder batch is expected to deliver ten pages.
  Scan(kTester, HideScannerUIWithFeeder);

  ASSERT_EQ(FEnds.size(), 1u);
  EXPECT_EQ(FEnds[0].Reason, TBatchEnd::brDone);
  EXPECT_EQ(FEnds[0].Pages, 10);
  EXPECT_EQ(FHost.ScanCount, 10);
  EXPECT_EQ(FHost.ShownCounts.back(), 10);
  EXPECT_TRUE(FDialogs.Messages.empty());

  // Ten files, nothing half-written left, and the names follow the order of transfer.
  const QStringList files = Tifs();
  ASSERT_EQ(files.size(), 10);
  // Counting every file, hidden ones too, rules out partial files left beside the ten.
  EXPECT_EQ(FilesIn(FImg).size(), 10) << FilesIn(FImg).join(", ").toStdString();
  ASSERT_EQ(FSaved.size(), 10);
  const QRegularExpression form(QStringLiteral("^Qx\\d{17}\\.tif$"));
  for (int i = 0; i < 10; ++i) {
    // Name order equals transfer order.
    EXPECT_EQ(FSaved[i], FImg + "/" + files[i]) << "page " << i;
    EXPECT_TRUE(form.match(files[i]).hasMatch()) << files[i].toStdString();
  }

  // Each a single-page 1-bit TIFF of the whole (solid black) US-Letter page at 200 dpi.
  for (const QString& f : files) {
    TImageScrollBox box;
    box.LoadFromFile((FImg + "/" + f).toStdString());
    ASSERT_EQ(box.FrameCount(), 1);
    const TDibGraphic& g = box.Graphic();
    EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
    // Allowed to differ from 1700 × 2200 by up to 2 and 8 pixels.
    EXPECT_NEAR(g.Width(), 1700, 2);
    EXPECT_NEAR(g.Height(), 2200, 8);
    EXPECT_EQ(g.XDotsPerInch(), 200);
    EXPECT_EQ(g.YDotsPerInch(), 200);
    // Index 0 is black; the picture is solid black.
    EXPECT_EQ(g.GetPaletteIndex(g.Width() / 2, g.Height() / 2), 0);
  }

  // Each save is logged with the full name.
  const QDir logDir(qEnvironmentVariable("QUORVEX_TEST_APP_DIR") + "/log");
  QString log;
  for (const QString& f : logDir.entryList({"*.LOG"}, QDir::Files)) {
    QFile lf(logDir.filePath(f));
    lf.open(QIODevice::ReadOnly);
    log += QString::fromUtf8(lf.readAll());
  }
  for (const QString& f : FSaved) EXPECT_TRUE(log.contains("SaveFile: " + f)) << f.toStdString();
}

// Each case remembers a new format and scans one flatbed page. Every saved file must be 1-bit,
// with the resolution that EstimateXDpi and EstimateYDpi give for its pixel size, not the 50 dpi
// scanned.
TEST_F(ScannerTest, FlatbedGivesOnePageAndEveryFormatIsSavedAsOneBit) {
  struct TCase {
    const char* Mode;
    int Depth;
    const char* Picture;
    bool ThreePass;
    bool HandScanner;
    int Expect;  // palette index everywhere: 0 black, 1 white
  };
  const TCase cases[] = {
      {"Gray", 8, "Solid black", false, false, 0},  {"Gray", 16, "Solid white", false, false, 1},
      {"Gray", 1, "Solid white", false, false, 1},  {"Color", 8, "Solid black", false, false, 0},
      {"Color", 16, "Solid white", false, false, 1}, {"Color", 1, "Solid white", false, false, 1},
      {"Color", 8, "Solid white", true, false, 1},  {"Gray", 8, "Solid black", false, true, 0},
  };
  int expectedFiles = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + std::to_string(c.Depth) + " " + c.Picture +
                 (c.ThreePass ? " three-pass" : "") + (c.HandScanner ? " hand-scanner" : ""));
    // All six options are set in every case, so no value from the previous case is relied on.
    Remember(kTester, {{"mode", c.Mode},
                       {"depth", c.Depth},
                       {"three-pass", c.ThreePass},
                       {"hand-scanner", c.HandScanner},
                       {"test-picture", c.Picture},
                       {"resolution", 50}});
    Scan(kTester, HideScannerUI);
    ++expectedFiles;
    ASSERT_EQ(FEnds.back().Reason, TBatchEnd::brDone) << FEnds.back().Message.toStdString();
    EXPECT_EQ(FEnds.back().Pages, 1);
    ASSERT_EQ(Tifs().size(), expectedFiles);
    TImageScrollBox box;
    box.LoadFromFile(FSaved.back().toStdString());
    const TDibGraphic& g = box.Graphic();
    EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
    EXPECT_GT(g.Width(), 100);
    EXPECT_GT(g.Height(), 100);
    EXPECT_EQ(g.XDotsPerInch(), EstimateXDpi(g.Width(), g.Height()));
    EXPECT_EQ(g.YDotsPerInch(), EstimateYDpi(g.Width(), g.Height()));
    // Nine sample points: corners, edge midpoints and the centre.
    for (int y : {0, g.Height() / 2, g.Height() - 1})
      for (int x : {0, g.Width() / 2, g.Width() - 1}) EXPECT_EQ(g.GetPaletteIndex(x, y), c.Expect) << x << "," << y;
  }
  EXPECT_EQ(FHost.ScanCount, expectedFiles);
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(ScannerTest, PnmSheetBecomesOneBitTiffWithEstimatedResolution) {
  // A grey US-Letter page at 200 dpi: light paper, a dark reference mark, one mid-dark and one
  // mid-light patch on either side of the half-way grey.
  Pix* pix = pixCreate(1700, 2200, 8);
  // Grey levels: paper 220, mark 20, patches 110 and 150.
  pixSetAllArbitrary(pix, 220);
  pixSetInRectArbitrary(pix, boxCreate(50, 50, 50, 50), 20);
  pixSetInRectArbitrary(pix, boxCreate(400, 800, 100, 100), 110);
  pixSetInRectArbitrary(pix, boxCreate(800, 800, 100, 100), 150);
  const QString sheet = FTmp.path() + "/sheet.pgm";
  // pixWrite returns 0 on success.
  ASSERT_EQ(pixWrite(sheet.toUtf8().constData(), pix, IFF_PNM), 0);
  pixDestroy(&pix);

  // The pnm device reads the file named by the "filename" option.
  Remember(kPnm, {{"filename", sheet}, {"resolution", 200}});
  Scan(kPnm, HideScannerUI);
  ASSERT_EQ(FEnds.back().Reason, TBatchEnd::brDone) << FEnds.back().Message.toStdString();
  ASSERT_EQ(Tifs().size(), 1);

  TImageScrollBox box;
  box.LoadFromFile(FSaved.back().toStdString());
  const TDibGraphic& g = box.Graphic();
  EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
  EXPECT_EQ(g.Width(), 1700);
  EXPECT_EQ(g.Height(), 2200);
  // 200 is the estimate that 1700 × 2200 pixels give, which is also the resolution used.
  EXPECT_EQ(g.XDotsPerInch(), 200);
  EXPECT_EQ(g.YDotsPerInch(), 200);
  EXPECT_EQ(g.GetPaletteIndex(10, 10), 1);    // paper
  EXPECT_EQ(g.GetPaletteIndex(75, 75), 0);    // reference mark
  EXPECT_EQ(g.GetPaletteIndex(450, 850), 0);  // 110: nearer black
  EXPECT_EQ(g.GetPaletteIndex(850, 850), 1);  // 150: nearer white
  EXPECT_EQ(FHost.ScanCount, 1);
}

#ifdef QUORVEX_HAVE_SHEETGEN
// A filled answer sheet, printed grey or in colour, read by the pnm device: the saved page is
// the sheet's black-and-white image, pixel for pixel.
TEST_F(ScannerTest, AnswerSheetScannedFromPnmKeepsEveryPixel) {
  TSheetSpec sheetSpec;
  sheetSpec.Layout = sl15;
  sheetSpec.Rows = 20;
  // Each string lists the letters marked in that row: rows 1, 2, 7 and 20.
  const TPageMarks marks = ParseMarks("1:A,2:BD,7:O,20:ABC", sheetSpec);
  const TSheetGeometry geo = SheetGeometry(sheetSpec);
  for (TPageFlavour flavour : {pfGray, pfColor}) {
    SCOPED_TRACE(flavour == pfGray ? "grey" : "colour");
    sheetSpec.Faults.Flavour = flavour;
    const TDibGraphic drawn = DrawPage(sheetSpec, marks);
    // The grey flavour is written as PGM and the colour one as PPM. The pnm device is pointed at
    // the file each round.
    const QString sheet = FTmp.path() + (flavour == pfGray ? "/sheet.pgm" : "/sheet.ppm");
    ASSERT_EQ(pixWrite(sheet.toUtf8().constData(), drawn.Handle(), IFF_PNM), 0);

    Remember(kPnm, {{"filename", sheet}, {"resolution", 200}});
    Scan(kPnm, HideScannerUI);
    ASSERT_EQ(FEnds.back().Reason, TBatchEnd::brDone) << FEnds.back().Message.toStdString();
    TImageScrollBox box;
    box.LoadFromFile(FSaved.back().toStdString());
    const TDibGraphic& g = box.Graphic();
    ASSERT_EQ(g.ImageFormat(), ifBlackWhite);
    ASSERT_EQ(g.Width(), drawn.Width());
    ASSERT_EQ(g.Height(), drawn.Height());
    EXPECT_EQ(g.XDotsPerInch(), 200);
    EXPECT_EQ(g.YDotsPerInch(), 200);
    const TInchRect ref = geo.LeftRefMark;
    // The mark's centre in inches is (X1+X2)/2; times 200 dpi that is (X1+X2)*100 pixels.
    EXPECT_EQ(g.GetPaletteIndex(int((ref.X1 + ref.X2) * 100), int((ref.Y1 + ref.Y2) * 100)), 0);
    EXPECT_EQ(g.GetPaletteIndex(5, g.Height() / 2), 1);
    for (const TBubble& b : geo.Bubbles) {
      // Rows count from 1, so row r's marks are marks[r-1]. A bubble must be black exactly when
      // its letter is listed there.
      const bool marked = marks[b.Row - 1].find(b.Letter) != std::string::npos;
      EXPECT_EQ(g.GetPaletteIndex(int(b.CentreX * 200), int(b.CentreY * 200)), marked ? 0 : 1)
          << "row " << b.Row << " " << b.Letter;
    }
    if (flavour == pfGray) {
      // Every pixel is the nearer of black or white.
      Pix* expected = pixThresholdToBinary(drawn.Handle(), 128);
      // XOR with the 128-threshold image has no set pixels only when the two images match. The
      // exact check is done for grey only; colour is checked at the sampled points.
      Pix* diff = pixXor(nullptr, expected, g.Handle());
      l_int32 count = -1;
      pixCountPixels(diff, &count, nullptr);
      EXPECT_EQ(count, 0);
      pixDestroy(&diff);
      pixDestroy(&expected);
    }
  }
  EXPECT_EQ(FHost.ScanCount, 2);
}
#endif

// The dialog runs once under ShowScannerUI, and its settings are saved per product in the JSON
// file. A new scanner and component then scan at once with them under HideScannerUI.
TEST_F(ScannerTest, ScannerDialogChoicesAreRememberedPerDeviceAndUsedWithoutDialog) {
  TAnsweringScanDialog dialog;
  FScanner->SetDialog(&dialog);
  dialog.Set = {{"mode", "Gray"}, {"depth", 1}, {"resolution", 75}, {"test-picture", "Solid white"}};
  Scan(kTester, ShowScannerUI);
  EXPECT_EQ(dialog.Shown, 1);
  // The dialog saw the device's options, the scan area among them.
  QStringList seen;
  for (const TScanOption& o : dialog.SeenOptions) seen << o.Name;
  for (const char* n : {"source", "mode", "depth", "resolution", "tl-x", "tl-y", "br-x", "br-y"})
    EXPECT_TRUE(seen.contains(n)) << n;
  ASSERT_EQ(FEnds.back().Reason, TBatchEnd::brDone);

  QFile file(FTmp.path() + "/scanner-choices.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Top-level keys are product names; inside, option names map to their values.
  const QJsonObject dev = QJsonDocument::fromJson(file.readAll()).object().value(kTester).toObject();
  EXPECT_EQ(dev.value("mode").toString(), "Gray");
  EXPECT_EQ(dev.value("depth").toInt(), 1);
  EXPECT_EQ(dev.value("resolution").toDouble(), 75.0);
  EXPECT_EQ(dev.value("test-picture").toString(), "Solid white");

  // A new run (new component over the same file) scans at once with those choices.
  FInput.reset();
  FScanner = std::make_unique<TSaneScanner>();
  ASSERT_TRUE(FScanner->LoadLibrary());
  FScanner->Choices().SetFileName(FTmp.path() + "/scanner-choices.json");
  FScanner->SetDialog(&dialog);
  FInput = std::make_unique<TInputStart>(FHost, *FScanner, &FDialogs);
  QObject::connect(FInput.get(), &TInputStart::BatchEnded, [this](const TBatchEnd& e) { FEnds.push_back(e); });
  // dialog.Shown stays 1, so no dialog was needed for this scan.
  Scan(kTester, HideScannerUI);
  EXPECT_EQ(dialog.Shown, 1);
  ASSERT_EQ(Tifs().size(), 2);
  TImageScrollBox box;
  box.LoadFromFile((FImg + "/" + Tifs().last()).toStdString());
  // br-x is 80 mm in test.conf: 80 / 25.4 × 75 ≈ 236.2, so 236 pixels.
  EXPECT_EQ(box.Graphic().Width(), 236);  // 80 mm at 75 dpi
  // Index 1 is white, from the remembered "Solid white".
  EXPECT_EQ(box.Graphic().GetPaletteIndex(5, 5), 1);
}

TEST_F(ScannerTest, ShowUIFollowsScannerInfAndCancelEndsTheBatchQuietly) {
  TAnsweringScanDialog dialog;
  FScanner->SetDialog(&dialog);
  Remember(kTester, {{"resolution", 50}});

  Scan(kTester, HideScannerUI);
  EXPECT_EQ(dialog.Shown, 0);
  // After a batch the device list is fresh: an unknown text leaves the new source's ShowUI
  // (true), and asks for no feeder (one page).
  Scan(kTester, QStringLiteral("Show scanner manufacturer's user interface"));  // ASCII apostrophe
  EXPECT_EQ(dialog.Shown, 1);
  EXPECT_EQ(FEnds.back().Pages, 1);

  dialog.Answer = false;
  // Pressing Cancel ends the batch as cancelled, with no file and no message.
  Scan(kTester, ShowScannerUIWithFeeder);
  EXPECT_EQ(dialog.Shown, 2);
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brCancelled);
  EXPECT_EQ(Tifs().size(), 2);
  EXPECT_TRUE(FDialogs.Messages.empty());

  // And the next START scans again.
  dialog.Answer = true;
  // Back to Scan: the count of files and pages rises to three.
  Scan(kTester, ShowScannerUI);
  EXPECT_EQ(Tifs().size(), 3);
  EXPECT_EQ(FHost.ScanCount, 3);
}

TEST_F(ScannerTest, FeederIsSelectedOnlyOnAnOpenDeviceThatHasOne) {
  int tester = -1, pnm = -1;
  for (int i = 0; i < FScanner->SourceCount(); ++i) {
    if (FScanner->Source(i).Name == "test:0") tester = i;
    if (FScanner->Source(i).Name == "pnm:0") pnm = i;
  }
  ASSERT_GE(tester, 0);
  ASSERT_GE(pnm, 0);
  FScanner->SetSelectedSourceIndex(tester);
  // Before loading, a feeder choice is refused as invalid state.
  EXPECT_EQ(FScanner->SetAutoFeed(true), crInvalidState);
  FScanner->SetLoaded(true);
  ASSERT_TRUE(FScanner->Loaded());
  EXPECT_EQ(FScanner->SetAutoFeed(true), crSuccess);
  // Enabling starts a batch directly, without StartInput; with the feeder on it delivers ten
  // pages.
  FScanner->SetEnabled(true);
  EXPECT_EQ(FScanner->SetAutoFeed(false), crInvalidState);  // the batch has begun
  ASSERT_TRUE(WaitFor([&] { return !FScanner->Enabled(); }));
  EXPECT_EQ(FEnds.back().Pages, 10);

  FScanner->SetSelectedSourceIndex(pnm);
  FScanner->SetLoaded(true);
  ASSERT_TRUE(FScanner->Loaded());
  // The pnm device accepts no feeder choice.
  EXPECT_EQ(FScanner->SetAutoFeed(true), crUnsupported);
  FScanner->SetLoaded(false);
  EXPECT_FALSE(FScanner->Loaded());
}

TEST_F(ScannerTest, StartDuringABatchStartsNothingNew) {
  Remember(kTester, {{"resolution", 50}});
  int startsDuringBatch = 0;
  FHost.OnPageCounted = [&] {
    FSaved << FInput->LastSavedFile();
    if (FHost.ScanCount == 3 || FHost.ScanCount == 7) {
      // StartInput is called from inside the page-count callback, while the batch is still
      // running.
      FInput->StartInput();  // START pressed again while pages arrive
      ++startsDuringBatch;
    }
  };
  FHost.Set("Input", kTester);
  FHost.Set("ScannerInf", HideScannerUIWithFeeder);
  FInput->StartInput();
  // Four StartInput calls in all, two here and two from the callback. Only one batch end and ten
  // files may result.
  FInput->StartInput();  // a second click before the first page
  ASSERT_TRUE(WaitFor([&] { return !FEnds.empty(); }));
  WaitFor([] { return false; }, 300);  // a second batch would have begun by now
  EXPECT_EQ(startsDuringBatch, 2);
  EXPECT_EQ(FEnds.size(), 1u);
  EXPECT_EQ(Tifs().size(), 10);
  EXPECT_EQ(FHost.ScanCount, 10);
}

TEST_F(ScannerTest, DeviceErrorsEndTheBatchWithAMessageAndTheDeviceWorksAgain) {
  struct TCase {
    const char* Status;
    const char* Inf;
    const char* Expect;
  };
  const TCase cases[] = {
      {"SANE_STATUS_IO_ERROR", "hide", "Error during device I/O"},
      {"SANE_STATUS_JAMMED", "feeder", "Document feeder jammed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    FDialogs.Messages.clear();
    // read-return-value makes the `test` backend report the named status. Each case expects a
    // device-error end, one error message naming the product and the status text, and no file.
    Remember(kTester, {{"resolution", 50}, {"read-return-value", c.Status}});
    Scan(kTester, QString(c.Inf) == "feeder" ? HideScannerUIWithFeeder : HideScannerUI);
    EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brDeviceError);
    ASSERT_EQ(FDialogs.Messages.size(), 1u);
    EXPECT_EQ(FDialogs.Messages[0].Kind, TMsgKind::mkError);
    EXPECT_TRUE(FDialogs.Messages[0].Text.contains(c.Expect)) << FDialogs.Messages[0].Text.toStdString();
    EXPECT_TRUE(FDialogs.Messages[0].Text.contains(kTester));
    EXPECT_TRUE(FilesIn(FImg).isEmpty());
  }
  // Choices without read-return-value; this scan is expected to finish normally.
  Remember(kTester, {{"resolution", 50}});
  Scan(kTester, HideScannerUI);
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brDone);
  // Only this last scan saved a page.
  EXPECT_EQ(FHost.ScanCount, 1);
}

TEST_F(ScannerTest, UnwritableImageFolderStopsTheBatchAndKeepsSavedPages) {
  Remember(kTester, {{"resolution", 50}});
  // After three pages the image folder is no longer usable (a path below a regular file, which
  // refuses even the superuser).
  QFile blocker(FTmp.path() + "/not-a-folder");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  FHost.OnPageCounted = [&] {
    FSaved << FInput->LastSavedFile();
    // Changed inside the third page's count, so the fourth page is the first to meet the bad
    // folder.
    if (FHost.ScanCount == 3) FHost.FSettings.FImgPath = blocker.fileName() + "/img";
  };
  Scan(kTester, HideScannerUIWithFeeder);
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brCancelled);
  EXPECT_EQ(FHost.ScanCount, 3);
  EXPECT_EQ(Tifs().size(), 3);
  // Counting every file, hidden ones too, shows that only the three whole pages remain.
  EXPECT_EQ(FilesIn(FImg).size(), 3);  // no half-written file either
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Kind, TMsgKind::mkError);
  EXPECT_TRUE(FDialogs.Messages[0].Text.contains("could not be saved")) << FDialogs.Messages[0].Text.toStdString();
  // "Not a directory" is the system's text for a path below a regular file.
  EXPECT_TRUE(FDialogs.Messages[0].Text.contains("Not a directory")) << FDialogs.Messages[0].Text.toStdString();

  // An empty image folder setting is refused the same way, never written to "/".
  FDialogs.Messages.clear();
  FHost.FSettings.FImgPath.clear();
  Scan(kTester, HideScannerUI);
  // The count stays 3, because nothing was saved.
  EXPECT_EQ(FHost.ScanCount, 3);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_TRUE(FDialogs.Messages[0].Text.contains("image directory is not set"));
}

TEST_F(ScannerTest, BatchCanBeCancelledOrTheProgramClosedWhilePagesArrive) {
  // Slow pages, so that the batch is surely running when it is stopped.
  Remember(kTester, {{"resolution", 50}, {"read-delay", true}, {"read-delay-duration", 20000}});
  FHost.Set("Input", kTester);
  FHost.Set("ScannerInf", HideScannerUIWithFeeder);
  FInput->StartInput();
  ASSERT_TRUE(WaitFor([&] { return FHost.ScanCount >= 2; }));
  // Disabling mid-batch cancels it. Fewer than ten pages are counted, each counted page is a file
  // and no message is shown.
  FScanner->SetEnabled(false);
  ASSERT_TRUE(WaitFor([&] { return !FEnds.empty(); }));
  EXPECT_EQ(FEnds[0].Reason, TBatchEnd::brCancelled);
  EXPECT_LT(FHost.ScanCount, 10);
  EXPECT_EQ(FilesIn(FImg).size(), FHost.ScanCount);
  EXPECT_TRUE(FDialogs.Messages.empty());

  // Closing the program in the middle of a batch: the component stops the worker and goes.
  const int before = FHost.ScanCount;
  FInput->StartInput();
  ASSERT_TRUE(WaitFor([&] { return FHost.ScanCount >= before + 2; }));
  // The component is destroyed before the scanner, with pages still arriving.
  FInput.reset();
  FScanner.reset();
  WaitFor([] { return false; }, 200);  // events still queued for the dead component are dropped
  EXPECT_LT(FHost.ScanCount, before + 10);
  EXPECT_EQ(FilesIn(FImg).size(), FHost.ScanCount);  // whole files only
}

TEST_F(ScannerTest, EmptyPageAndEmptyFeederEndTheBatchWithAMessage) {
  // A PNM of no lines.
  const QString empty = FTmp.path() + "/empty.pgm";
  QFile f(empty);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A binary grey PNM header: width 16, height 0, maximum value 255, and no pixel data.
  f.write("P5\n16 0\n255\n");
  f.close();
  Remember(kPnm, {{"filename", empty}});
  Scan(kPnm, HideScannerUI);
  // A page of no lines ends the batch as a bad page, with an "empty page" error and no file.
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brBadPage);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Kind, TMsgKind::mkError);
  EXPECT_TRUE(FDialogs.Messages[0].Text.contains("empty page")) << FDialogs.Messages[0].Text.toStdString();
  EXPECT_TRUE(FilesIn(FImg).isEmpty());

  // A device that finds no sheet.
  FDialogs.Messages.clear();
  // status-nodocs makes the device report no sheet. The end is feeder-empty, with a warning, not
  // an error.
  Remember(kPnm, {{"filename", empty}, {"status-nodocs", true}});
  Scan(kPnm, HideScannerUIWithFeeder);
  EXPECT_EQ(FEnds.back().Reason, TBatchEnd::brFeederEmpty);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Kind, TMsgKind::mkWarning);
  EXPECT_TRUE(FDialogs.Messages[0].Text.contains("feeder of " + kPnm + " is empty"));
  EXPECT_EQ(FHost.ScanCount, 0);
}

}  // namespace
