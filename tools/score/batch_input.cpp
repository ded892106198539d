/*
 * Finds the TIFF and PDF inputs in a folder and opens each file for reading one page at a time.
 * TSourceFile reads a whole file into memory, tells TIFF from PDF by its leading bytes, and for a
 * TIFF records with ReadTiffLayout where every page's directory lies, while a PDF's bytes go to
 * TPdfPages. DecodePage then yields one page into an image holder: a TIFF page comes from a
 * patched copy whose chain of directories holds that page alone, a PDF page is rendered under a
 * lock. LoadPage adds black-and-white conversion for files of several pages.
 */
#include "batch_input.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "score_driver.h"
#include "tiff_codec.h"
#include "uPdfUtils.h"

// Subfolders are skipped, hidden files are kept, and extensions match in any case, so "A.TIF"
// counts.
QStringList ListImageFiles(const QString& aDir) {
  QDir dir(aDir);
  if (!dir.exists() || !dir.isReadable())
    throw EInputError("Cannot list the folder \"" + aDir.toStdString() + "\"");
  QStringList names;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
    const QString lower = info.fileName().toLower();
    if (lower.endsWith(QStringLiteral(".tif")) || lower.endsWith(QStringLiteral(".tiff")) ||
        lower.endsWith(QStringLiteral(".pdf")))
      names << info.fileName();
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // std::sort is not stable, so which of two names the collator calls equal comes first, and is
  // kept, is not fixed.
  std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  QStringList paths;
  QString last;
  for (const QString& name : names) {
    // After sorting, names that compare equal sit next to each other, so comparing with the last
    // kept name removes every duplicate.
    if (!paths.isEmpty() && collator.compare(last, name) == 0) continue;
    last = name;
    paths << dir.filePath(name);
  }
  return paths;
}

namespace {

// substr clamps at the end of the data, so a file shorter than 1024 bytes is searched whole.
bool IsPdf(std::string_view aData) {
  // The header may follow a little garbage; readers look at the first kilobyte.
  return aData.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

// Byte order "II" or "MM", then 42 for classic TIFF or 43 for BigTIFF, stored in that order.
bool IsTiff(std::string_view aData) {
  return aData.size() >= 4 && ((aData[0] == 'I' && aData[1] == 'I' && aData[2] == 42 && aData[3] == 0) ||
                               (aData[0] == 'M' && aData[1] == 'M' && aData[2] == 0 && aData[3] == 42) ||
                               (aData[0] == 'I' && aData[1] == 'I' && aData[2] == 43 && aData[3] == 0) ||
                               (aData[0] == 'M' && aData[1] == 'M' && aData[2] == 0 && aData[3] == 43));
}

}  // namespace

TTiffLayout ReadTiffLayout(std::string_view aData) {
  if (!IsTiff(aData) || aData.size() < 8) throw EImageError("not a TIFF file");
  TTiffLayout layout;
  layout.Little = aData[0] == 'I';
  layout.Big = static_cast<unsigned char>(aData[2]) == 43 || static_cast<unsigned char>(aData[3]) == 43;
  // Reads an unsigned integer of aBytes bytes in the file's byte order; for example the
  // little-endian bytes 08 00 00 00 give 8. Any read past the end throws instead.
  auto get = [&](std::uint64_t aOffset, int aBytes) -> std::uint64_t {
    if (aOffset + static_cast<std::uint64_t>(aBytes) > aData.size())
      throw EImageError("the TIFF file is truncated (a directory lies beyond its end)");
    std::uint64_t v = 0;
    for (int i = 0; i < aBytes; ++i) {
      const std::uint64_t b = static_cast<unsigned char>(aData[aOffset + i]);
      v |= layout.Little ? b << (8 * i) : b << (8 * (aBytes - 1 - i));
    }
    return v;
  };
  // The first directory's offset sits right after the magic: 4 bytes at offset 4, or 8 bytes at
  // offset 8 in BigTIFF.
  std::uint64_t offset = layout.Big ? get(8, 8) : get(4, 4);
  std::set<std::uint64_t> seen;
  while (offset != 0) {
    // A directory offset seen twice would otherwise make this loop run forever.
    if (!seen.insert(offset).second) throw EImageError("the TIFF file's directories form a loop");
    const std::uint64_t entries = layout.Big ? get(offset, 8) : get(offset, 2);
    // A classic directory has a 2-byte count and 12-byte entries, so one at offset 8 with 10
    // entries has its next field at 8 + 2 + 120 = 130; BigTIFF uses an 8-byte count and 20-byte
    // entries.
    const std::uint64_t next = layout.Big ? offset + 8 + entries * 20 : offset + 2 + entries * 12;
    layout.Directories.push_back(offset);
    layout.NextFields.push_back(next);
    offset = layout.Big ? get(next, 8) : get(next, 4);
  }
  // A first-directory offset of zero leaves the list empty.
  if (layout.Directories.empty()) throw EImageError("the TIFF file has no pages");
  return layout;
}

TSourceFile::TSourceFile(const QString& aPath) : FPath(aPath) {
  const std::string path = aPath.toStdString();
  if (QFileInfo(aPath).isDir()) throw EInputError("\"" + path + "\" is a folder");
  // Opening at the end lets tellg give the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw EInputError("Cannot read \"" + path + "\": " + std::strerror(errno));
  const std::streamoff size = in.tellg();
  in.seekg(0);
  // A failed tellg returns -1, which is clamped to 0 and then reported as an empty file.
  FData.resize(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
  if (size > 0 && !in.read(FData.data(), size)) throw EInputError("Cannot read \"" + path + "\": read error");
  if (FData.empty()) throw EImageError("the file is empty");
  // TIFF is tested first, so a TIFF that holds "%PDF-" in its first kilobyte stays a TIFF.
  if (IsTiff(FData)) {
    FKind = TSourceKind::skTiff;
    FLayout = ReadTiffLayout(FData);
    FPageCount = static_cast<int>(FLayout.Directories.size());
  } else if (IsPdf(FData)) {
    FKind = TSourceKind::skPdf;
    // The bytes move into the PDF object, and FData is cleared so the file is not kept twice; the
    // TIFF branch of DecodePage is the only reader of FData.
    FPdf = std::make_unique<TPdfPages>(std::move(FData));
    FData.clear();
    FPageCount = FPdf->PageCount();
    if (FPageCount == 0) throw EPdfError("The PDF file has no pages");
  } else {
    throw EImageError("not a TIFF or PDF file");
  }
}

TSourceFile::~TSourceFile() = default;

void TSourceFile::LoadPage(int aPageNo, TImageScrollBox& aHolder) const {
  DecodePage(aPageNo, aHolder);
  // A single-page file reaches the driver exactly as decoded.
  if (FPageCount > 1) MakeBlackWhite(aHolder);
}

void TSourceFile::DecodePage(int aPageNo, TImageScrollBox& aHolder) const {
  if (FKind == TSourceKind::skTiff) {
    // The image layer's own decoder on a copy of the file whose directory chain holds this page
    // alone, so a page late in a long file costs no walk through the pages before it (every
    // offset in the file stays valid; only the header and this page's next field change).
    // Past 16 MB the copy costs more than the walk, and the walk is taken instead.
    std::vector<TDibGraphic> frames;
    if (FPageCount == 1) {
      frames = quorvex::image_detail::DecodeTiff(FData, 1);
    } else if (FData.size() > (16u << 20)) {
      frames = quorvex::image_detail::DecodeTiff(FData, aPageNo);
    } else {
      // The copy's header is pointed at this page's directory and that directory's next field is
      // zeroed. For page 3 of a classic TIFF, bytes 4 to 7 get Directories[2] and the 4 bytes at
      // NextFields[2] become 0. put writes in the file's byte order.
      std::string page = FData;
      auto put = [&](std::uint64_t aOffset, std::uint64_t aValue, int aBytes) {
        for (int i = 0; i < aBytes; ++i) {
          const int shift = FLayout.Little ? 8 * i : 8 * (aBytes - 1 - i);
          page[aOffset + i] = static_cast<char>((aValue >> shift) & 0xff);
        }
      };
      const int width = FLayout.Big ? 8 : 4;
      put(FLayout.Big ? 8 : 4, FLayout.Directories[aPageNo - 1], width);
      put(FLayout.NextFields[aPageNo - 1], 0, width);
      frames = quorvex::image_detail::DecodeTiff(page, 1);
    }
    // Only the first decoded frame is handed to the holder.
    aHolder.SetSingleFrame(std::move(frames.front()));
  } else {
    // The TIFF branch takes no lock, since it only reads FData and FLayout and works on its own
    // copy.
    std::lock_guard g(FPdfLock);
    aHolder.SetSingleFrame(FPdf->RenderPage(aPageNo));
  }
}
