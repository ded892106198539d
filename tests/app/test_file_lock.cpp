// The open-for-writing probe while another program keeps opening the file for writing: every
// such open during the probe's lease breaks the lease, and the probe must survive the kernel's
// notice of it.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_lock.h"

TEST(OpenForWriting, ProbeSurvivesAWriterOpeningTheFileDuringItsLease) {
  char dir[] = "/tmp/file_lock_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/scan.pdf";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("%PDF-1.4\n", f);
    std::fclose(f);
  }

  // A program that saves the page piece by piece: open for writing, close, and again.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
      const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  }

  // The probe runs in a child of its own, so that a signal that ends it ends only the child.
  // Exit status 0: it survived and saw the writer at least once; 3: it never saw the writer.
  const pid_t prober = fork();
  ASSERT_GE(prober, 0);
  if (prober == 0) {
    int seen = 0;
    for (int i = 0; i < 30000; ++i) seen += IsOpenForWriting(file) ? 1 : 0;
    _exit(seen > 0 ? 0 : 3);
  }

  int status = 0;
  ASSERT_EQ(waitpid(prober, &status, 0), prober);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  unlink(file.c_str());
  rmdir(dir);

  ASSERT_FALSE(WIFSIGNALED(status)) << "the probe was ended by signal " << WTERMSIG(status) << " ("
                                    << strsignal(WTERMSIG(status)) << ")";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe never saw the writer holding the file";
}
