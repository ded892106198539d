#pragma once
// Whether another program still has a file in the image folder: the counterpart of a file that
// is "locked by another application". A file is taken over only when nobody is writing it, so
// a scanner program that is still saving never loses the end of its page.

#include <string>

// True when some process (this one included) has the file open for writing. Detected with a
// read lease, which the kernel refuses with EAGAIN exactly when the file is open for writing.
// Files on which no lease can be taken (another owner, a file system without leases) count as
// not open; their delete then decides.
bool IsOpenForWriting(const std::string& aFileName);

// Why a delete did not remove a file.
enum class TDeleteResult {
  drDeleted,  // gone
  drRefused,  // the delete failed (permission, busy, read-only folder)
  drMissing,  // the file was not there
};

// Deletes a file; aError receives the platform's message when it fails.
TDeleteResult DeleteFileChecked(const std::string& aFileName, std::string* aError = nullptr);
