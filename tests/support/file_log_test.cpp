// The daily log against a temporary folder and a set clock.
#include "file_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& aName) {
  std::ifstream in(aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Touch(const fs::path& aName) { std::ofstream(aName) << "x"; }

// A clock the test sets.
struct TSetClock {
  std::shared_ptr<std::mutex> Lock = std::make_shared<std::mutex>();
  std::shared_ptr<TLocalTime> Now = std::make_shared<TLocalTime>(TLocalTime{2024, 1, 31, 14, 25, 30, 123});
  TLogClock Fn() const {
    return [l = Lock, n = Now] {
      std::lock_guard g(*l);
      return *n;
    };
  }
  void Set(const TLocalTime& t) {
    std::lock_guard g(*Lock);
    *Now = t;
  }
};

class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() /
           ("qlog-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  fs::path LogDir() const { return FDir / "log"; }
  fs::path FDir;
  TSetClock FClock;
};

TEST_F(FileLogTest, LineFormatAndFileNames) {
  TFileLog log(FDir.string(), FClock.Fn());
  log.WriteLog("Start Looking for Files", true);
  log.WriteLog("Files found:\r\n/a.tif\r\n/b.tif", true);
  EXPECT_EQ(ReadFile(LogDir() / "20240131.LOG"),
            "20240131 142530123 - Start Looking for Files\r\n"
            "20240131 142530123 - Files found:\r\n/a.tif\r\n/b.tif\r\n");

  FClock.Set({2024, 2, 3, 9, 5, 3, 27});
  log.WriteLogDD("detail");
  EXPECT_EQ(ReadFile(LogDir() / "DD20240203.LOG"), "20240203 090503027 - detail\r\n");
  EXPECT_FALSE(fs::exists(LogDir() / "20240203.LOG"));
  log.WriteStreamDD(std::string("II*\0", 4), "tif");
  EXPECT_EQ(ReadFile(LogDir() / "DD_9_5_3_27.tif"), std::string("II*\0", 4));

  log.SetFilePrefix("P");
  log.WriteLog("prefixed");
  log.WriteLogDD("prefixed detail");
  EXPECT_TRUE(fs::exists(LogDir() / "P20240203.LOG"));
  EXPECT_TRUE(fs::exists(LogDir() / "PDD20240203.LOG"));
  EXPECT_EQ(log.FilePrefix(), "P");
}

TEST_F(FileLogTest, EmptyTextOrNoWriteTouchesNothing) {
  TFileLog log(FDir.string(), FClock.Fn());
  log.WriteLog("", true);
  log.WriteLog("text", false);
  log.WriteLogDD("");
  EXPECT_FALSE(fs::exists(LogDir()));
}

// The first line of a day purges daily files dated 30 or more days back; nothing else goes.
TEST_F(FileLogTest, PurgeAtFirstLineOfTheDay) {
  fs::create_directories(LogDir());
  struct Case { const char* name; bool stays; };
  const Case cases[] = {
      {"20240101.LOG", false},  // 30 days before 31 January
      {"20231201.LOG", false},  {"20231201.log", false},  // letter case of the extension
      {"20240102.LOG", true},   // 29 days
      {"20240130.LOG", true},   {"20250101.LOG", true},  // a date ahead of the clock
      {"DD20231201.LOG", true}, {"X20231201.LOG", true}, {"notes.LOG", true},
      {"ABCDEFGH.LOG", true},   {"20231301.LOG", true},  // month 13
      {"20230230.LOG", true},   // 30 February
      {"2023120A.LOG", true},   {"20231201.TXT", true}, {"20231201.LOGX", true},
  };
  for (const Case& c : cases) Touch(LogDir() / c.name);
  TFileLog log(FDir.string(), FClock.Fn());
  log.WriteLog("first line of the day");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(LogDir() / c.name), c.stays) << c.name;

  // Later lines of the same day do not purge again.
  Touch(LogDir() / "20231115.LOG");
  log.WriteLog("second line");
  EXPECT_TRUE(fs::exists(LogDir() / "20231115.LOG"));

  // A clock that jumps back starts an earlier day's file and purges against that day.
  Touch(LogDir() / "20231125.LOG");
  FClock.Set({2023, 12, 20, 8, 0, 0, 0});
  log.WriteLog("clock went back");
  EXPECT_TRUE(fs::exists(LogDir() / "20231220.LOG"));
  EXPECT_FALSE(fs::exists(LogDir() / "20231115.LOG"));  // 35 days before 20 December
  EXPECT_TRUE(fs::exists(LogDir() / "20231125.LOG"));   // 25 days
  EXPECT_TRUE(fs::exists(LogDir() / "20240131.LOG"));   // a later day stays
}

TEST_F(FileLogTest, TwoThreadsGiveWholeLines) {
  TFileLog log(FDir.string(), FClock.Fn());
  const std::string a(300, 'a'), b(300, 'b');
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 200; ++i) log.WriteLog(text);
  };
  std::thread t1(writer, a), t2(writer, b);
  t1.join();
  t2.join();
  std::istringstream in(ReadFile(LogDir() / "20240131.LOG"));
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_TRUE(line == "20240131 142530123 - " + a + "\r" || line == "20240131 142530123 - " + b + "\r")
        << line.substr(0, 60);
  }
  EXPECT_EQ(count, 400);
}

// A child process holds the day's file under an exclusive lock for aHoldMs.
pid_t LockInChild(const fs::path& aName, int aHoldMs) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(aName.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    if (::write(ready[1], "r", 1) != 1) _exit(1);
    ::usleep(static_cast<useconds_t>(aHoldMs) * 1000);
    _exit(0);
  }
  char c;
  if (::read(ready[0], &c, 1) != 1) return -1;
  ::close(ready[0]);
  ::close(ready[1]);
  return pid;
}

TEST_F(FileLogTest, FileLockedByAnotherProcess) {
  fs::create_directories(LogDir());
  const fs::path day = LogDir() / "20240131.LOG";
  TFileLog log(FDir.string(), FClock.Fn());

  // Held for half a second: a later attempt gets it.
  pid_t child = LockInChild(day, 500);
  ASSERT_GT(child, 0);
  log.WriteLog("waited for the lock");
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(ReadFile(day), "20240131 142530123 - waited for the lock\r\n");

  // Held for several seconds: 11 attempts 100 ms apart fail, the line is lost, the caller goes on.
  child = LockInChild(day, 5000);
  ASSERT_GT(child, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(log.WriteLog("lost"));
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(ReadFile(day), "20240131 142530123 - waited for the lock\r\n");
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  log.WriteLog("after");
  EXPECT_NE(ReadFile(day).find("- after\r\n"), std::string::npos);
}

TEST_F(FileLogTest, FolderThatCannotBeCreatedDropsTheLine) {
  Touch(FDir / "file");  // "log" cannot be made under a regular file
  TFileLog log((FDir / "file").string(), FClock.Fn());
  log.RetryDelayMs = 1;
  EXPECT_NO_THROW(log.WriteLog("dropped"));
  EXPECT_THROW(log.WriteStreamDD("data", "bin"), std::runtime_error);
}

TEST(AppPathTest, IsTheWritableExecutableFolder) {
  // The test binary lives in a writable build folder, so AppPath is that folder.
  const std::string path = AppPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  EXPECT_EQ(fs::path(path).lexically_normal(),
            (fs::read_symlink("/proc/self/exe").parent_path() / "").lexically_normal());
}

}  // namespace
