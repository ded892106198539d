#pragma once
// The inputs of the batch scorer: image files (TIFF, PDF) and folders, opened one at a time
// and read page by page, so a long file never holds more than the pages being scored.

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

#include "image_component.h"

class TPdfPages;

// The .tif, .tiff and .pdf files at the top level of a folder, in the folder pipeline's order
// (locale collation without regard to case, names equal without regard to case once). Raises
// std::runtime_error when the folder cannot be listed.
QStringList ListImageFiles(const QString& aDir);

// Where the pages (image file directories) of a TIFF held in memory begin, following the
// chain of directories without decoding anything. Raises EImageError for a damaged header or
// chain.
struct TTiffLayout {
  bool Big = false;     // BigTIFF: 8-byte offsets
  bool Little = false;  // byte order "II"
  std::vector<std::uint64_t> Directories;  // offset of each page's directory
  std::vector<std::uint64_t> NextFields;   // offset of each directory's next-directory field
};
TTiffLayout ReadTiffLayout(std::string_view aData);
inline int CountTiffPages(std::string_view aData) { return static_cast<int>(ReadTiffLayout(aData).Directories.size()); }

// Raised for a file that cannot be read at all (missing, a folder, no permission).
class EInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TSourceKind { skTiff, skPdf };

// One input file, opened: its bytes (TIFF) or its document (PDF) and its page count.
class TSourceFile {
 public:
  // Reads the file. Raises EInputError for a file that cannot be read (an
  // input/output error), EImageError / EPdfError for one that is not a readable TIFF
  // or PDF.
  explicit TSourceFile(const QString& aPath);
  ~TSourceFile();

  const QString& Path() const { return FPath; }
  TSourceKind Kind() const { return FKind; }
  int PageCount() const { return FPageCount; }
  // Page aPageNo (from 1) as the folder pipeline would hand it to the page scoring driver:
  // a frame of a multi-page file is normalised with MakeBlackWhite, a single page is not.
  // Thread-safe.
  void LoadPage(int aPageNo, TImageScrollBox& aHolder) const;
  // The page as decoded or rendered, without the normalisation.
  void DecodePage(int aPageNo, TImageScrollBox& aHolder) const;

 private:
  QString FPath;
  TSourceKind FKind = TSourceKind::skTiff;
  std::string FData;
  TTiffLayout FLayout;
  std::unique_ptr<TPdfPages> FPdf;
  mutable std::mutex FPdfLock;  // Poppler renders one page of a document at a time
  int FPageCount = 0;
};

