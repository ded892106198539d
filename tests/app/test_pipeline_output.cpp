// The pipeline with the real row writer of the output connection, into a CSV file: the rows
// arrive through the hand-over in page order and the file holds the program's records.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "file_log.h"
#include "output_connection.h"
#include "pipeline_test_util.h"
#include "score_pipeline.h"

namespace {

// Test host whose ArmInputTimer starts the output connection's input timer, so the pipeline's
// timer request drives the real connection. The connection is held through a reference to the
// caller's pointer because the connection can only be built after the host, from host.FDialogs.
class TConnectionHost : public TTestHost {
 public:
  TConnectionHost(TTestWriter& aUnused, TOutputConnection*& aConnection) : TTestHost(aUnused), FConnection(aConnection) {}
  void ArmInputTimer() override { FConnection->tmrInputVal.start(); }

 private:
  // Read at each ArmInputTimer call, so it must be set before the first call.
  TOutputConnection*& FConnection;
};

// Pads the fields with single-space entries up to 66 and joins them with ';'. For example, a name
// plus 2 answer lines gains 63 blanks, giving 65 separators.
QByteArray Record(const QStringList& aLines) {
  QStringList fields = aLines;
  while (fields.size() < 66) fields << " ";
  return fields.join(';').toUtf8();
}

TEST(PipelineWithRowWriter, RowsLandInTheCsvFileInPageOrder) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString img = tmp.path() + "/images/";
  ASSERT_TRUE(QDir().mkpath(img));
  WriteSheets(img + "batch.tif", {"1:A,2:BD", "5:O"});
  // Backdated 60 seconds so that the candidate listing takes the file, which it skips when the
  // file is too new.
  SetFileTime(img + "batch.tif", -60);

  THandOver handOver;
  TTestWriter unused(handOver);
  TOutputConnection* connection = nullptr;
  TConnectionHost host(unused, connection);
  TOutputConnection output(host.FDialogs, handOver, tmp.path() + "/VAVIzivSettings.ini");
  // Set before OpenFile or PrepareOutput can reach ArmInputTimer through the host.
  connection = &output;
  TScorePipeline pipeline(host, handOver, tmp.path() + "/app");
  pipeline.SetSettings(SheetSettings());
  output.SetStartInput([&] { pipeline.StartInput(img); });

  const QString csv = tmp.path() + "/results.csv";
  output.OpenFile(csv);
  output.PrepareOutput();
  // The two pages of batch.tif give two writes. The pipeline is shut down only afterwards, so the
  // file is complete before it is read.
  ASSERT_TRUE(WaitUntil([&] { return pipeline.WriteCount() == 2; }, 20000)) << pipeline.WriteCount();
  pipeline.Shutdown();

  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The pages are renamed into DONE as batch001 and batch002, and the two rows are separated by a
  // bare "\r" with nothing after the last one.
  const QByteArray expected = Record(QStringList{img + "DONE/batch001.TIF"} + ExpectedAnswers("1:A,2:BD")) + "\r" +
                              Record(QStringList{img + "DONE/batch002.TIF"} + ExpectedAnswers("5:O"));
  EXPECT_EQ(file.readAll(), expected);
  EXPECT_EQ(handOver.CurRow(), 2);
  EXPECT_TRUE(host.FDialogs.Shown.empty());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir logDir;
  InitFileLog(logDir.path().toStdString());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
