// quorvex-score: reads answer sheets from TIFF and PDF files without the window, with the
// engine configured exactly as the folder pipeline configures it for each page.
//
//   quorvex-score [--settings FILE] [--set KEY=VALUE]... [--jobs N] [--json] [--output FILE] INPUT...
//
// Prints one line per page, in input and page order: "name;answer line;answer line;..." or
// "name;zzzz;message". Exit status 0 when every page was read, 1 when a page or file gave an
// error, 2 for a usage or input/output error.

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "batch_input.h"
#include "batch_output.h"
#include "image_component.h"
#include "image_score.h"
#include "profile_file.h"
#include "score_driver.h"
#include "settings.h"
#include "settings_file.h"

namespace {

// Printed to stdout for --help and to stderr after every usage error, which then ends the run with
// status 2.
const char* const Usage =
    "usage: quorvex-score [--settings FILE] [--set KEY=VALUE]... [--jobs N] [--json] [--output FILE]\n"
    "                     INPUT...\n"
    "\n"
    "Reads the answer sheets in INPUT (TIFF or PDF files, or folders: their .tif, .tiff and .pdf\n"
    "files in the folder pipeline's order) and prints one line per page:\n"
    "  name;answer line 1;answer line 2;...   or   name;zzzz;error message\n"
    "A page of a file with several pages is named file#page.\n"
    "\n"
    "  --settings FILE   read the settings section of a settings file (VAVIzivSettings.ini)\n"
    "  --set KEY=VALUE   override one setting: ColCount, RowCount, AMThreshold, RMThreshold,\n"
    "                    PageWidth, PageHeight\n"
    "  --jobs N          score on N workers (default: the number of cores); output order kept\n"
    "  --json            one JSON object per page: {\"file\",\"page\",\"answers\"} or\n"
    "                    {\"file\",\"page\",\"error\"} (page 0: the file as a whole)\n"
    "  --output FILE     also write one row per page into FILE: a workbook (.xlsx, .xlsm; rows\n"
    "                    from row 1 of the first sheet, created when missing) or a .csv file\n"
    "\n"
    "Exit status: 0 every page was read, 1 a page or file gave an error, 2 usage or input/output error.\n";

// Filled by ParseArguments. Jobs stays 0 when --jobs is not given, and main then takes the core
// count; Sets keeps every --set in command-line order.
struct TOptions {
  QString SettingsFile;
  QStringList Sets;
  int Jobs = 0;
  bool Json = false;
  QString Output;
  QStringList Inputs;
};

// Prints the message followed by the usage text and exits with status 2, so a caller never goes on
// after a bad argument. ParseArguments and ApplySetting both rely on it.
[[noreturn]] void UsageError(const QString& aMessage) {
  std::fprintf(stderr, "quorvex-score: %s\n\n%s", aMessage.toLocal8Bit().constData(), Usage);
  std::exit(2);
}

// Walks the arguments from index 1, since index 0 is the program. Every word not starting with
// "--" is an input, and so is every word after a bare "--"; "-- --json" therefore names a file
// called --json. A repeated --settings or --output keeps the last value, while --set accumulates.
TOptions ParseArguments(const QStringList& aArgs) {
  TOptions options;
  bool inputsOnly = false;
  for (qsizetype i = 1; i < aArgs.size(); ++i) {
    const QString& arg = aArgs[i];
    // Takes the next word as the option's value and advances i, so the loop does not see that word
    // again; an option given last exits through UsageError.
    auto value = [&]() -> QString {
      if (i + 1 >= aArgs.size()) UsageError(arg + " needs a value");
      return aArgs[++i];
    };
    if (inputsOnly || !arg.startsWith(QLatin1String("--"))) {
      options.Inputs << arg;
    } else if (arg == QLatin1String("--")) {
      inputsOnly = true;
    } else if (arg == QLatin1String("--help")) {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else if (arg == QLatin1String("--settings")) {
      options.SettingsFile = value();
    } else if (arg == QLatin1String("--set")) {
      options.Sets << value();
    } else if (arg == QLatin1String("--jobs")) {
      bool ok = false;
      options.Jobs = value().toInt(&ok);
      // toInt leaves ok false for text such as "x", so "--jobs x", "--jobs 0" and "--jobs 300" all
      // end as usage errors.
      if (!ok || options.Jobs < 1 || options.Jobs > 256) UsageError("--jobs needs a number from 1 to 256");
    } else if (arg == QLatin1String("--output")) {
      options.Output = value();
    } else if (arg == QLatin1String("--json")) {
      options.Json = true;
    } else {
      UsageError("unknown option " + arg);
    }
  }
  // At least one input is required, whatever options were given.
  if (options.Inputs.isEmpty()) UsageError("no input given");
  return options;
}

// Replaces (or adds) key=value in iniList and reads the typed value the way LoadSettings does.
void ApplySetting(TSettings& aSettings, const QString& aAssignment) {
  // eq <= 0 rejects both a missing '=' (index -1) and an empty key ("=5", index 0).
  const qsizetype eq = aAssignment.indexOf(QLatin1Char('='));
  if (eq <= 0) UsageError("--set needs KEY=VALUE, not \"" + aAssignment + "\"");
  const QString key = aAssignment.left(eq).trimmed();
  const QString value = aAssignment.mid(eq + 1).trimmed();
  static const QStringList known{SettingsKeys::ColCount,    SettingsKeys::RowCount,  SettingsKeys::AMThreshold,
                                 SettingsKeys::RMThreshold, SettingsKeys::PageWidth, SettingsKeys::PageHeight};
  QString canonical;
  // Matching is case-insensitive, so "rowcount" resolves to the canonical key RowCount; any other
  // key is a usage error.
  for (const QString& k : known)
    if (k.compare(key, Qt::CaseInsensitive) == 0) canonical = k;
  if (canonical.isEmpty()) UsageError("unknown setting \"" + key + "\"; known: " + known.join(", "));

  bool replaced = false;
  // Every iniList line whose key matches is rewritten, keeping that line's own spelling of the
  // key, duplicates included. Only when no line matches is a new line appended with the canonical
  // spelling.
  for (QString& line : aSettings.iniList) {
    const qsizetype at = line.indexOf(QLatin1Char('='));
    if (at >= 0 && line.left(at).compare(canonical, Qt::CaseInsensitive) == 0) {
      line = line.left(at) + QLatin1Char('=') + value;
      replaced = true;
    }
  }
  if (!replaced) aSettings.iniList << canonical + QLatin1Char('=') + value;

  // The typed fields are filled from the same text. The second argument of each parse helper is
  // the fallback it is given, e.g. 15 for ColCount.
  if (canonical == SettingsKeys::ColCount) aSettings.FColCount = StrToIntDef(value, 15);
  if (canonical == SettingsKeys::RowCount) aSettings.FRowCount = StrToIntDef(value, 60);
  if (canonical == SettingsKeys::AMThreshold) aSettings.FAMThreshold = StrToFloatDef(value, 15.0);
  if (canonical == SettingsKeys::RMThreshold) aSettings.FRMThreshold = StrToFloatDef(value, 60.0);
  if (canonical == SettingsKeys::PageWidth) aSettings.FPageWidth = StrToFloatDef(value, 8.5);
  if (canonical == SettingsKeys::PageHeight) aSettings.FPageHeight = StrToFloatDef(value, 11.0);
}

// One page to score, or a file that could not be opened (Page 0).
struct TTask {
  // Shared by every task of one file, so the file is opened once and stays alive until the last of
  // its page tasks is gone. It is null for a Page 0 task.
  std::shared_ptr<const TSourceFile> Source;
  QString File;
  // Pages count from 1; 0 marks a file that gave no pages.
  int Page = 0;
  QString FileError;  // Page 0: why the file gave no pages
};

struct TResult {
  // Element 0 is the page name. An error result carries its message from element 2 on; answers
  // start at element 1.
  QStringList Lines;  // the page result, as the row writer gets it
  // The finished stdout line, plain or JSON.
  QString Text;
  // Makes the run end with status 1.
  bool PageError = false;
};

QString JsonString(const QString& aText) {
  // A one-element array gives Qt's own escaping of the string.
  const QByteArray array = QJsonDocument(QJsonArray{aText}).toJson(QJsonDocument::Compact);
  // The compact array is ["..."]; dropping its first and last byte leaves the quoted, escaped
  // string. For example, a"b becomes ["a\"b"] and then "a\"b".
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The page as a line of text, or as a JSON object with the keys in the order file, page,
// answers / error.
QString Render(const TTask& aTask, const QStringList& aLines, bool aError, bool aJson) {
  // Plain output is the name and the answer lines, or the name, marker and message, joined by ';'.
  if (!aJson) return aLines.join(QLatin1Char(';'));
  QString json = QStringLiteral("{\"file\":") + JsonString(aTask.File) + QStringLiteral(",\"page\":") +
                 QString::number(aTask.Page);
  if (aError) {
    // Skips the name and the element at index 1, and joins the message lines with '\n'.
    json += QStringLiteral(",\"error\":") + JsonString(aLines.mid(2).join(QLatin1Char('\n')));
  } else {
    QStringList answers;
    // The name is left out here, since file and page already identify the page.
    for (const QString& line : aLines.mid(1)) answers << JsonString(line);
    json += QStringLiteral(",\"answers\":[") + answers.join(QLatin1Char(',')) + QLatin1Char(']');
  }
  return json + QLatin1Char('}');
}

// Called on a worker thread, or on the caller's thread when there is one job. Each call builds its
// own image holder and engine, so only the const settings and the source file are shared. A
// std::exception from loading or scoring becomes an error result instead of leaving the call.
TResult ScoreTask(const TTask& aTask, const TSettings& aSettings, bool aJson) {
  // A Page 0 task has no Source, so it goes straight to an error result.
  if (aTask.Page == 0) {
    const QStringList lines = ErrorResult(aTask.File, aTask.FileError);
    return {lines, Render(aTask, lines, true, aJson), true};
  }
  // Only a file with several pages gets the "#page" suffix: page 2 of a three-page "a.pdf" becomes
  // "a.pdf#2", while a one-page file keeps its plain name.
  const QString name =
      aTask.Source->PageCount() > 1 ? aTask.File + QLatin1Char('#') + QString::number(aTask.Page) : aTask.File;
  try {
    TImageScrollBox holder;
    aTask.Source->LoadPage(aTask.Page, holder);
    TImageScore engine;
    // The engine is configured from the settings before the page image is handed to it.
    ConfigureEngine(engine, aSettings);
    engine.SetImage(&holder);
    const QStringList lines = PageResult(name, engine);
    return {lines, Render(aTask, lines, false, aJson), false};
  } catch (const std::exception& e) {
    // The error still carries the page-qualified name.
    const QStringList lines = ErrorResult(name, QString::fromStdString(e.what()));
    return {lines, Render(aTask, lines, true, aJson), true};
  }
}

// Scores the tasks on aJobs workers and prints the results in task order. At most a few tasks
// per worker are in flight, so pages are decoded just before they are scored.
class TBatch {
 public:
  // Workers are started only for more than one job; with one job Add scores inline. The threads
  // capture this, so the destructor's Finish joins them before the members go away.
  TBatch(const TSettings& aSettings, int aJobs, bool aJson, TBatchOutput* aOutput)
      : FSettings(aSettings), FJobs(aJobs), FJson(aJson), FOutput(aOutput) {
    if (FJobs > 1)
      for (int i = 0; i < FJobs; ++i) FWorkers.emplace_back([this] { Work(); });
  }

  ~TBatch() { Finish(); }

  // Producer side: each task gets the next sequence number. With one job the result is printed at
  // once, and no lock is used.
  void Add(TTask aTask) {
    if (FJobs == 1) {
      Print(ScoreTask(aTask, FSettings, FJson));
      return;
    }
    std::unique_lock g(FLock);
    // Limits the tasks handed out but not yet printed to 4 * FJobs; with 4 jobs, at most 16 sit
    // between the queue, the workers and FResults. The producer waits for the result that is next
    // in order and prints it, which lowers the gap.
    while (FNextSeq - FNextPrint >= static_cast<size_t>(4 * FJobs)) {
      FRoom.wait(g, [&] { return FResults.count(FNextPrint) != 0; });
      FlushLocked(g);
    }
    FQueue.push_back({FNextSeq++, std::move(aTask)});
    FWork.notify_one();
    // Prints whatever has already finished in order, so output keeps pace with scoring.
    FlushLocked(g);
  }

  // Sets FDone so idle workers return once the queue is empty, prints every remaining result in
  // order, then joins. The destructor calls it again; by then FWorkers is empty, so the call
  // returns at once, as it does for one job.
  void Finish() {
    if (FWorkers.empty()) return;
    {
      std::unique_lock g(FLock);
      FDone = true;
      FWork.notify_all();
      // Workers keep taking queued tasks after FDone and return only when the queue is empty, so
      // every sequence number below FNextSeq gets a result.
      while (FNextPrint < FNextSeq) {
        FRoom.wait(g, [&] { return FResults.count(FNextPrint) != 0; });
        FlushLocked(g);
      }
    }
    for (auto& w : FWorkers) w.join();
    FWorkers.clear();
  }

  bool AnyPageError() const { return FPageError; }
  const std::string& OutputError() const { return FOutputError; }

 private:
  // Worker loop: a task is taken under the lock but scored outside it, so workers score in
  // parallel. The loop ends only when the queue is empty and FDone is set.
  void Work() {
    for (;;) {
      std::pair<size_t, TTask> item;
      {
        std::unique_lock g(FLock);
        FWork.wait(g, [&] { return FDone || !FQueue.empty(); });
        if (FQueue.empty()) return;
        item = std::move(FQueue.front());
        FQueue.pop_front();
      }
      TResult result = ScoreTask(item.second, FSettings, FJson);
      std::lock_guard g(FLock);
      // Results are keyed by sequence number, so they may arrive out of order. The notify wakes
      // the producer waiting in Add or Finish.
      FResults.emplace(item.first, std::move(result));
      FRoom.notify_all();
    }
  }

  // Prints what is ready in order; called by the producing thread only.
  void FlushLocked(std::unique_lock<std::mutex>& aLock) {
    for (;;) {
      auto it = FResults.find(FNextPrint);
      if (it == FResults.end()) return;
      TResult result = std::move(it->second);
      FResults.erase(it);
      // The lock is released while printing, so workers can store results during slow output.
      // FNextPrint is changed only here, on the producer thread.
      aLock.unlock();
      Print(result);
      aLock.lock();
      // Incremented after printing, so result n is written before n + 1 is looked up.
      ++FNextPrint;
      FRoom.notify_all();
    }
  }

  // Runs only on the producer thread, from Add, Finish or FlushLocked, so FPageError, FOutput and
  // FOutputError are not touched by workers. Errors also go to stderr as one line: the name, then
  // the message lines joined by spaces.
  void Print(const TResult& aResult) {
    if (aResult.PageError) {
      FPageError = true;
      std::fprintf(stderr, "quorvex-score: %s: %s\n", aResult.Lines.value(0).toLocal8Bit().constData(),
                   aResult.Lines.mid(2).join(QLatin1Char(' ')).toLocal8Bit().constData());
    }
    if (FOutput) {
      try {
        FOutput->AddRow(aResult.Lines);
      } catch (const std::exception& e) {
        // The output file cannot be written: scoring goes on, the run ends with status 2.
        FOutputError = e.what();
        // After the first failed row, no further rows are tried; main raises the kept message
        // after Finish.
        FOutput = nullptr;
      }
    }
    const QByteArray line = aResult.Text.toUtf8();
    // stdout always gets UTF-8 bytes, while the stderr messages use the local 8-bit encoding.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
  }

  // A reference: main's settings must outlive the batch.
  const TSettings& FSettings;
  int FJobs;
  bool FJson;
  TBatchOutput* FOutput;
  std::vector<std::thread> FWorkers;
  std::mutex FLock;
  std::condition_variable FWork, FRoom;
  // FQueue holds tasks not yet taken, with their sequence numbers; FResults holds finished results
  // waiting for their turn to print.
  std::deque<std::pair<size_t, TTask>> FQueue;
  std::map<size_t, TResult> FResults;
  // FNextSeq is the next number handed out and FNextPrint the next to print; their difference is
  // the number of tasks in flight.
  size_t FNextSeq = 0, FNextPrint = 0;
  bool FDone = false;
  bool FPageError = false;
  std::string FOutputError;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // May exit here with 0 for --help or 2 for a usage error.
  const TOptions options = ParseArguments(QCoreApplication::arguments());

  TSettings settings;
  if (!options.SettingsFile.isEmpty()) {
    const QFileInfo info(options.SettingsFile);
    // A missing or unreadable settings file ends the run with status 2 and a message naming the
    // file, before any page is read.
    if (!info.isFile() || !info.isReadable()) {
      std::fprintf(stderr, "quorvex-score: cannot read the settings file \"%s\"\n",
                   options.SettingsFile.toLocal8Bit().constData());
      return 2;
    }
    LoadSettings(TProfileFile(options.SettingsFile), QString(), settings);
  }
  // Applied after the file, in command-line order, so each --set overrides the file and a later
  // --set of the same key wins.
  for (const QString& assignment : options.Sets) ApplySetting(settings, assignment);

  // Falls back to the core count, clamped to at least 1.
  const int jobs = options.Jobs > 0 ? options.Jobs : std::max(1, QThread::idealThreadCount());
  bool ioError = false;
  std::unique_ptr<TBatchOutput> output;
  try {
    // Created before any scoring, so an output file that cannot be opened stops the run with
    // status 2 before a page is read.
    if (!options.Output.isEmpty()) output = std::make_unique<TBatchOutput>(options.Output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvex-score: %s\n", e.what());
    return 2;
  }
  try {
  // Declared inside the try, so the destructor's Finish and join run even when an exception leaves
  // this block.
  TBatch batch(settings, jobs, options.Json, output.get());

  // An EInputError means the path cannot be read: it prints only to stderr and later gives status
  // 2. Any other exception becomes a Page 0 task, which prints an error line and gives status 1. A
  // file with PageCount 0 adds no task.
  auto addFile = [&](const QString& aPath) {
    std::shared_ptr<const TSourceFile> source;
    try {
      source = std::make_shared<const TSourceFile>(aPath);
    } catch (const EInputError& e) {
      std::fprintf(stderr, "quorvex-score: %s\n", e.what());
      ioError = true;
      return;
    } catch (const std::exception& e) {
      batch.Add(TTask{nullptr, aPath, 0, QString::fromStdString(e.what())});
      return;
    }
    for (int page = 1; page <= source->PageCount(); ++page) batch.Add(TTask{source, aPath, page, {}});
  };

  for (const QString& input : options.Inputs) {
    // A folder is expanded into its image files. If listing fails, the folder is skipped and the
    // run ends with status 2.
    if (QFileInfo(input).isDir()) {
      QStringList files;
      try {
        files = ListImageFiles(input);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvex-score: %s\n", e.what());
        ioError = true;
        continue;
      }
      for (const QString& file : files) addFile(file);
    } else {
      addFile(input);
    }
  }
  // Must come before OutputError is read, since rows are written while results are printed.
  batch.Finish();
  if (!batch.OutputError().empty()) throw std::runtime_error(batch.OutputError());
  if (output) output->Finish();
  // Catches write errors on stdout, such as a full disk or a closed pipe, that the unchecked
  // writes in Print would miss.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quorvex-score: cannot write the output\n");
    return 2;
  }
  // An input/output error (status 2) takes precedence over page errors (status 1).
  if (ioError) return 2;
  return batch.AnyPageError() ? 1 : 0;
  } catch (const std::exception& e) {
    // Writing the output file failed; the rows not saved are lost with this run.
    std::fflush(stdout);
    // Output rows are only written during printing, so lines already printed stay on stdout.
    std::fprintf(stderr, "quorvex-score: %s\n", e.what());
    return 2;
  }
}
