/*
 * Turns a PDF into a multi-page image stream and writes it to a file. TPdfPages opens the document
 * through poppler from the in-memory bytes it holds. RenderPage renders one page as 8-bit gray at
 * PdfRenderDpi and copies it into a Leptonica image for TDibGraphic. RenderPdfPages appends every
 * page to the output through TImageScrollBox. ConvertPdfToTiff reads the file, renders it, adds
 * the file name to PDF errors and replaces the target file atomically.
 */
#include "uPdfUtils.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <leptonica/allheaders.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <fstream>
#include <mutex>

namespace {

// Poppler reports document problems on stderr by default; the caller gets our own messages.
void QuietPoppler() {
  // call_once installs the empty handler only once, even when several threads open documents.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::string ReadWholeFile(const std::string& aFileName) {
  std::ifstream in(aFileName, std::ios::binary);
  // A failed open reports the errno text; bad() after reading catches read errors.
  if (!in) throw std::runtime_error("Cannot read PDF file \"" + aFileName + "\": " + std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read PDF file \"" + aFileName + "\": read error");
  return data;
}

// Writes aData to a temporary file beside aFileName and renames it over aFileName.
void WriteFileAtomically(const std::string& aFileName, const std::string& aData) {
  // Example: "/tmp/a.tif" gives the temp file "/tmp/.a.tif.XXXXXX", and "a.tif" gives
  // "./.a.tif.XXXXXX". The temp file is in the target's directory, so rename stays on one
  // filesystem.
  const auto slash = aFileName.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : aFileName.substr(0, slash);
  const std::string base = slash == std::string::npos ? aFileName : aFileName.substr(slash + 1);
  std::string tmp = dir + "/." + base + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  // The message uses errno as it is when fail runs. Callers restore errno after close and unlink,
  // so the message reports the first failure.
  auto fail = [&](const char* aWhat) {
    const int err = errno;
    throw std::runtime_error("Cannot write \"" + aFileName + "\": " + aWhat + ": " + std::strerror(err));
  };
  if (fd < 0) fail("create");
  size_t done = 0;
  // Short writes continue from done; EINTR retries the same write.
  while (done < aData.size()) {
    const ssize_t n = write(fd, aData.data() + done, aData.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      unlink(tmp.c_str());
      errno = err;
      fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by its owner only; 0644 gives the usual file mode.
  fchmod(fd, 0644);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    errno = err;
    fail("close");
  }
  if (rename(tmp.c_str(), aFileName.c_str()) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    errno = err;
    fail("rename");
  }
}

}  // namespace

TPdfPages::TPdfPages(std::string aData) : FData(std::move(aData)) {
  QuietPoppler();
  if (FData.empty()) throw EPdfError("The PDF file is empty");
  // poppler takes the length as an int, so larger buffers are refused before loading.
  if (FData.size() > static_cast<size_t>(INT32_MAX)) throw EPdfError("The PDF file is larger than 2 GB");
  FDocument.reset(poppler::document::load_from_raw_data(FData.data(), static_cast<int>(FData.size())));
  if (!FDocument) throw EPdfError("The PDF file cannot be opened: it is damaged or not a PDF file");
  if (FDocument->is_locked())
    throw EPdfError("The PDF file is protected by a password and cannot be opened");
}

TPdfPages::~TPdfPages() = default;

int TPdfPages::PageCount() const { return FDocument->pages(); }

TDibGraphic TPdfPages::RenderPage(int aPageNo) const {
  // Page numbers are 1-based here, while create_page counts from 0.
  std::unique_ptr<poppler::page> page(FDocument->create_page(aPageNo - 1));
  if (!page) throw EPdfError("PDF page " + std::to_string(aPageNo) + " does not exist");
  // Refuse giant pages before any pixels are allocated (the media box is in points).
  const poppler::rectf box = page->page_rect();
  // Example: an A4 box of 595×842 points at 300 dpi gives ceil(2479.2) = 2480 by ceil(3508.3) =
  // 3509 pixels. long double keeps the product from overflowing.
  const long double w = std::ceil(std::fabs(box.width()) * PdfRenderDpi / 72.0L);
  const long double h = std::ceil(std::fabs(box.height()) * PdfRenderDpi / 72.0L);
  if (w * h > static_cast<long double>(MaxImagePixels))
    throw EPdfError("PDF page " + std::to_string(aPageNo) + " is too large to render at " +
                    std::to_string(PdfRenderDpi) + " dpi (more than " + std::to_string(MaxImagePixels) +
                    " pixels)");

  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  const poppler::image img = renderer.render_page(page.get(), PdfRenderDpi, PdfRenderDpi);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
    throw EPdfError("PDF page " + std::to_string(aPageNo) + " cannot be rendered");

  const int width = img.width();
  const int height = img.height();
  const int stride = img.bytes_per_row();
  // A row shorter than the width would make the copy below read past each row.
  if (stride < width) throw EPdfError("PDF page " + std::to_string(aPageNo) + " cannot be rendered");
  Pix* pix = pixCreate(width, height, 8);
  if (!pix) throw EPdfError("PDF page " + std::to_string(aPageNo) + ": out of memory");
  pixSetResolution(pix, PdfRenderDpi, PdfRenderDpi);
  // Leptonica keeps 8-bit pixels in 32-bit words, the leftmost pixel in the high byte.
  const auto* src = reinterpret_cast<const unsigned char*>(img.const_data());
  l_uint32* dst = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    // Offsets are computed in ptrdiff_t, so y times stride cannot overflow int on tall pages.
    const unsigned char* s = src + static_cast<std::ptrdiff_t>(y) * stride;
    l_uint32* d = dst + static_cast<std::ptrdiff_t>(y) * wpl;
    // SET_DATA_BYTE places byte x in the right position within Leptonica's 32-bit words.
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(d, x, s[x]);
  }
  return TDibGraphic(pix);
}

void RenderPdfPages(std::string_view aInStream, std::string& aOutStream) {
  TPdfPages pages{std::string(aInStream)};
  TImageScrollBox holder;
  const int n = pages.PageCount();
  for (int page = 1; page <= n; ++page) {
    // Each page replaces the holder's single frame and is then appended. A document with no pages
    // leaves aOutStream unchanged.
    holder.SetSingleFrame(pages.RenderPage(page));
    holder.AppendToStream(aOutStream);
  }
}

void ConvertPdfToTiff(const std::string& aPdfFileName, const std::string& aTiffFileName) {
  const std::string in = ReadWholeFile(aPdfFileName);
  std::string out;
  try {
    RenderPdfPages(in, out);
  } catch (const EPdfError& e) {
    // Only PDF errors get the file name added; read errors from ReadWholeFile already name the
    // file.
    throw EPdfError(std::string(e.what()) + " (\"" + aPdfFileName + "\")");
  }
  // With no output, nothing is written and an existing target file is left as it is.
  if (!out.empty()) WriteFileAtomically(aTiffFileName, out);
}
