/*
 * Writes the program's daily text logs and detail dumps. Every line goes through WriteLine, which
 * works under one process-wide lock. It creates the log folder and picks the file from the clock
 * and prefix. It purges old daily files when that file does not exist yet, then opens the file for
 * appending with retries and writes one stamped line. The prefix has its own lock, and FileLog
 * builds the shared instance lazily under a separate mutex.
 */
#include "file_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The log lock: one WriteLog/WriteLogDD at a time, from taking the folder to closing the file.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

std::string WithSlash(std::string aPath) {
  if (!aPath.empty() && aPath.back() != '/') aPath += '/';
  return aPath;
}


std::string DateName(const TLocalTime& t) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", t.Year, t.Month, t.Day);
  return b;
}

bool IsWritableFolder(const std::string& aFolder) {
  return !aFolder.empty() && ::access(aFolder.c_str(), W_OK | X_OK) == 0;
}

// Opens for appending (creating), or returns -1. A file held under an exclusive advisory lock
// by another process counts as locked, as on a platform with mandatory sharing modes.
int OpenForAppend(const std::string& aName) {
  int fd = ::open(aName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // The shared lock lets several appenders in at once but fails at once against another process's
  // exclusive lock, and the caller then retries.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TLocalTime LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  TLocalTime t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.Day = tm.tm_mday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  // The milliseconds come from the same clock reading as the seconds.
  t.Millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

std::string AppPath() {
  std::error_code ec;
  // On Linux /proc/self/exe links to the running executable; any error falls through to the
  // per-user data folder.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string folder = exe.parent_path().string();
    if (IsWritableFolder(folder)) return WithSlash(folder);
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    // With neither variable set the result is empty, and a TFileLog built from it uses the
    // relative folder "log/".
    return {};
  }
  const std::string folder = WithSlash(base) + "quorvex-omr";
  fs::create_directories(folder, ec);
  return WithSlash(folder);
}

std::string FormatLogStamp(const TLocalTime& t) {
  char b[32];
  // 9:05:07.042 gives "090507042" after the eight date digits and a space.
  std::snprintf(b, sizeof b, "%04d%02d%02d %02d%02d%02d%03d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second, t.Millisecond);
  return b;
}

TFileLog::TFileLog(std::string aAppPath, TLogClock aClock)
    : FLogFolder(WithSlash(WithSlash(std::move(aAppPath)) + "log")), FClock(std::move(aClock)) {}

std::string TFileLog::FilePrefix() const {
  std::lock_guard g(FPrefixLock);
  return FFilePrefix;
}

void TFileLog::SetFilePrefix(std::string aPrefix) {
  std::lock_guard g(FPrefixLock);
  FFilePrefix = std::move(aPrefix);
}

void TFileLog::WriteLog(std::string_view aLogStr, bool aWrite) {
  if (aLogStr.empty() || !aWrite) return;
  WriteLine(aLogStr, FilePrefix());
}

void TFileLog::WriteLogDD(std::string_view aLogStr) {
  if (aLogStr.empty()) return;
  // The detail prefix is local to this call, so other writers keep seeing the plain prefix.
  WriteLine(aLogStr, FilePrefix() + "DD");
}

void TFileLog::WriteLine(std::string_view aLogStr, const std::string& aPrefix) {
  std::lock_guard g(LogLock());
  std::error_code ec;
  fs::create_directories(FLogFolder, ec);  // a failure shows up as failed opens below
  const TLocalTime now = FClock();
  // The date in the name comes from this reading, while the stamp below reads the clock again
  // after any retries.
  const std::string name = FLogFolder + aPrefix + DateName(now) + ".LOG";
  // A missing file means this is the first line of the day for this prefix, so old logs are purged
  // only then.
  if (!fs::exists(name, ec)) PurgeOldLogs(now);

  int fd = -1;
  // Eleven attempts with ten sleeps of 100 ms between them wait about one second at most before
  // giving up.
  for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
    fd = OpenForAppend(name);
    if (fd >= 0) break;
    if (attempt + 1 < OpenAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
  }
  if (fd < 0) return;  // the line is dropped without a report

  std::string line = FormatLogStamp(FClock());
  line += " - ";
  line += aLogStr;
  line += "\r\n";
  const char* p = line.data();
  size_t left = line.size();
  bool failed = false;
  // write may take only part of the line or be interrupted by a signal; the loop goes on until
  // every byte is written.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The file is closed even after a failed write, and a close error is reported like a write
  // error.
  const bool closeFailed = ::close(fd) != 0;
  if (failed || closeFailed) throw std::runtime_error("Unable to write to " + name);
}

void TFileLog::PurgeOldLogs(const TLocalTime& aNow) {
  using namespace std::chrono;
  // "Earlier than now minus 30 days": a file dated D (midnight) goes when D < now - 30 days,
  // which holds exactly for dates 30 or more days before today.
  const sys_days today = sys_days{year{aNow.Year} / month{static_cast<unsigned>(aNow.Month)} /
                                  day{static_cast<unsigned>(aNow.Day)}};
  const auto nowPoint = today + hours{aNow.Hour} + minutes{aNow.Minute} + seconds{aNow.Second} +
                        milliseconds{aNow.Millisecond};
  const auto limit = nowPoint - days{30};

  std::error_code ec;
  for (fs::directory_iterator it(FLogFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names of exactly eight digits followed by ".LOG" in any letter case are candidates, so
    // files with a prefix or a "DD" part are not purged here.
    if (name.size() != 12) continue;
    std::string ext = name.substr(8);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext != ".LOG") continue;
    bool digits = true;
    for (int i = 0; i < 8; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
    if (!digits) continue;  // unparsable dates count as now and stay
    const year_month_day ymd{year{std::stoi(name.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(name.substr(4, 2)))},
                             day{static_cast<unsigned>(std::stoi(name.substr(6, 2)))}};
    // Digit strings that are no real day, such as a month of 13, are left alone.
    if (!ymd.ok()) continue;
    if (sys_days{ymd} < limit) {
      std::error_code rm;
      fs::remove(it->path(), rm);  // a file that cannot be deleted is skipped silently
    }
  }
}

void TFileLog::WriteStreamDD(std::string_view aStrm, std::string_view aFileExt) {
  const TLocalTime t = FClock();
  // Fields are not zero-padded: prefix "P" at 9:05:07.042 with extension "bin" gives
  // "PDD_9_5_7_42.bin"; a second dump in the same millisecond overwrites the first.
  const std::string name = FLogFolder + FilePrefix() + "DD_" + std::to_string(t.Hour) + "_" +
                           std::to_string(t.Minute) + "_" + std::to_string(t.Second) + "_" +
                           std::to_string(t.Millisecond) + "." + std::string(aFileExt);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create file \"" + name + "\"");
  out.write(aStrm.data(), static_cast<std::streamsize>(aStrm.size()));
  out.close();
  // Checking after close also catches write errors that only show when the buffer is flushed.
  if (!out) throw std::runtime_error("Unable to write to " + name);
}

namespace {
std::unique_ptr<TFileLog>& GlobalLog() {
  static std::unique_ptr<TFileLog> log;
  return log;
}
std::mutex& GlobalLogInit() {
  static std::mutex m;
  return m;
}
}  // namespace

TFileLog& FileLog() {
  std::lock_guard g(GlobalLogInit());
  auto& log = GlobalLog();
  // Built on first use under the init mutex, so concurrent first calls make only one log.
  if (!log) log = std::make_unique<TFileLog>(AppPath());
  return *log;
}

void InitFileLog(const std::string& aAppPath) {
  std::lock_guard g(GlobalLogInit());
  // Replaces any log already made; from then on FileLog returns the new one.
  GlobalLog() = std::make_unique<TFileLog>(aAppPath);
}
