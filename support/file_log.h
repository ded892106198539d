#pragma once
// The program-wide diagnostic log: one text file per day in AppPath + "log/", lines
// "YYYYMMDD HHNNSSzzz - text" ended by CR LF, written from any thread under one lock.
// Daily files 30 or more days old are purged at the first line of a day.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// A local calendar time with milliseconds, as the log stamps it.
struct TLocalTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

using TLogClock = std::function<TLocalTime()>;

TLocalTime LocalNow();

// The program's own folder with a trailing '/': the executable's folder when it is writable,
// otherwise $XDG_DATA_HOME/quorvex-omr/ (default ~/.local/share/quorvex-omr/), created on demand.
std::string AppPath();

class TFileLog {
 public:
  // aAppPath: folder (with or without trailing '/') under which "log/" is kept.
  explicit TFileLog(std::string aAppPath, TLogClock aClock = LocalNow);

  // Appends one stamped line to today's daily log when aLogStr is not empty and aWrite is
  // true. A file that cannot be opened after 11 attempts 100 ms apart loses the line silently.
  void WriteLog(std::string_view aLogStr, bool aWrite = true);
  // The same into the daily detail log ("DD" after the prefix).
  void WriteLogDD(std::string_view aLogStr);
  // Saves aStrm whole as log/<prefix>DD_h_m_s_ms.<aFileExt>; throws std::runtime_error when
  // the file cannot be written. Takes no lock and creates no folder.
  void WriteStreamDD(std::string_view aStrm, std::string_view aFileExt);

  std::string FilePrefix() const;
  void SetFilePrefix(std::string aPrefix);

  const std::string& LogFolder() const { return FLogFolder; }

  // Open attempts and their spacing; tests may shorten the wait.
  int OpenAttempts = 11;
  int RetryDelayMs = 100;

 private:
  void WriteLine(std::string_view aLogStr, const std::string& aPrefix);
  void PurgeOldLogs(const TLocalTime& aNow);

  std::string FLogFolder;  // with trailing '/'
  TLogClock FClock;
  mutable std::mutex FPrefixLock;
  std::string FFilePrefix;
};

// The one program-wide log. InitFileLog sets its folder before the first line; without it the
// log lives under AppPath().
TFileLog& FileLog();
void InitFileLog(const std::string& aAppPath);

// Formats "YYYYMMDD HHNNSSzzz".
std::string FormatLogStamp(const TLocalTime& aTime);
