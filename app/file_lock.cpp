#include "file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool IsOpenForWriting(const std::string& aFileName) {
  const int fd = open(aFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // When another program opens the file for writing while the lease is held, the kernel tells
  // this process with a signal, SIGIO unless told otherwise, and SIGIO ends the process. The
  // lease is given back at once, so the notice is not needed: it goes out as SIGURG, which is
  // discarded unless someone handles it. Without that, no lease is taken.
  if (fcntl(fd, F_SETSIG, SIGURG) != 0) {
    close(fd);
    return false;
  }
  bool held = false;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    held = errno == EAGAIN;
  }
  close(fd);
  return held;
}

TDeleteResult DeleteFileChecked(const std::string& aFileName, std::string* aError) {
  if (unlink(aFileName.c_str()) == 0) return TDeleteResult::drDeleted;
  const int err = errno;
  if (aError) *aError = std::strerror(err);
  return err == ENOENT ? TDeleteResult::drMissing : TDeleteResult::drRefused;
}
