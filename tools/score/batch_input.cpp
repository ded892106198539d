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
  std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  QStringList paths;
  QString last;
  for (const QString& name : names) {
    if (!paths.isEmpty() && collator.compare(last, name) == 0) continue;
    last = name;
    paths << dir.filePath(name);
  }
  return paths;
}

namespace {

bool IsPdf(std::string_view aData) {
  // The header may follow a little garbage; readers look at the first kilobyte.
  return aData.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

bool IsTiff(std::string_view aData) {
  return aData.size() >= 4 && ((aData[0] == 'I' && aData[1] == 'I' && aData[2] == 42 && aData[3] == 0) ||
                               (aData[0] == 'M' && aData[1] == 'M' && aData[2] == 0 && aData[3] == 42) ||
                               (aData[0] == 'I' && aData[1] == 'I' && aData[2] == 43 && aData[3] == 0) ||
                               (aData[0] == 'M' && aData[1] == 'M' && aData[2] == 0 && aData[3] == 43));
}

}  // namespace

int CountTiffPages(std::string_view aData) {
  if (!IsTiff(aData) || aData.size() < 8) throw EImageError("not a TIFF file");
  const bool little = aData[0] == 'I';
  const bool big = static_cast<unsigned char>(aData[2]) == 43 || static_cast<unsigned char>(aData[3]) == 43;
  auto get = [&](std::uint64_t aOffset, int aBytes) -> std::uint64_t {
    if (aOffset + static_cast<std::uint64_t>(aBytes) > aData.size())
      throw EImageError("the TIFF file is truncated (a directory lies beyond its end)");
    std::uint64_t v = 0;
    for (int i = 0; i < aBytes; ++i) {
      const std::uint64_t b = static_cast<unsigned char>(aData[aOffset + i]);
      v |= little ? b << (8 * i) : b << (8 * (aBytes - 1 - i));
    }
    return v;
  };
  std::uint64_t offset = big ? get(8, 8) : get(4, 4);
  std::set<std::uint64_t> seen;
  int pages = 0;
  while (offset != 0) {
    if (!seen.insert(offset).second) throw EImageError("the TIFF file's directories form a loop");
    const std::uint64_t entries = big ? get(offset, 8) : get(offset, 2);
    const std::uint64_t next = big ? offset + 8 + entries * 20 : offset + 2 + entries * 12;
    offset = big ? get(next, 8) : get(next, 4);
    ++pages;
  }
  if (pages == 0) throw EImageError("the TIFF file has no pages");
  return pages;
}

TSourceFile::TSourceFile(const QString& aPath) : FPath(aPath) {
  const std::string path = aPath.toStdString();
  if (QFileInfo(aPath).isDir()) throw EInputError("\"" + path + "\" is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInputError("Cannot read \"" + path + "\": " + std::strerror(errno));
  FData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInputError("Cannot read \"" + path + "\": read error");
  if (FData.empty()) throw EImageError("the file is empty");
  if (IsTiff(FData)) {
    FKind = TSourceKind::skTiff;
    FPageCount = CountTiffPages(FData);
  } else if (IsPdf(FData)) {
    FKind = TSourceKind::skPdf;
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
  if (FKind == TSourceKind::skTiff) {
    // The image layer's own decoder, one page of the file held in memory.
    std::vector<TDibGraphic> frames = quorvex::image_detail::DecodeTiff(FData, aPageNo);
    aHolder.SetSingleFrame(std::move(frames.front()));
  } else {
    std::lock_guard g(FPdfLock);
    aHolder.SetSingleFrame(FPdf->RenderPage(aPageNo));
  }
  if (FPageCount > 1) MakeBlackWhite(aHolder);
}
