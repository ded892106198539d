/*
 * Decodes TIFF files held in memory and appends single pages to an in-memory TIFF stream. Decoding
 * first opens the buffer with libtiff through the TMemFile callbacks and checks each wanted
 * directory with CheckDirectory, summing the decoded bytes across pages. Only then does it close
 * libtiff and let Leptonica decode each page, after which NormalisePix brings depths 2, 16 and 24
 * to 8 or 32 bits. Writing copies the stream, opens the copy with libtiff in "w" or "a" mode, sets
 * tags by depth, writes scanlines taken from the Pix words and swaps the result in. Messages from
 * both libraries collect per thread in tLastCodecError, which callers clear with TakeCodecError
 * before a step and attach to their own messages with WithCodecError.
 */
#include "tiff_codec.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace quorvex::image_detail {

namespace {

// Holds only the first message since it was last taken; being thread_local, decodes on different
// threads do not mix their causes.
thread_local std::string tLastCodecError;

// Installed as Leptonica's stderr handler by QuietCodecMessages; it keeps the first message and
// trims trailing newlines and spaces, so "pixRead: bad file\n " is kept as "pixRead: bad file".
void KeepLeptonicaMessage(const char* aMsg) {
  // Leptonica reports every failure up its call chain; the first line names the cause.
  if (aMsg && tLastCodecError.empty()) {
    tLastCodecError = aMsg;
    while (!tLastCodecError.empty() &&
           (tLastCodecError.back() == '\n' || tLastCodecError.back() == ' '))
      tLastCodecError.pop_back();
  }
}

// Handlers for our own libtiff handles (the global ones belong to Leptonica, which installs
// silent ones when it opens a TIFF).
int KeepTiffError(TIFF*, void*, const char* aModule, const char* aFmt, va_list aArgs) {
  char buf[512];
  // vsnprintf cuts longer messages to 511 characters plus the terminator.
  std::vsnprintf(buf, sizeof buf, aFmt, aArgs);
  // Only the first error is kept, prefixed by its module; module "TIFFReadDirectory" with text
  // "bad count" gives "TIFFReadDirectory: bad count".
  if (tLastCodecError.empty())
    tLastCodecError = (aModule && *aModule) ? std::string(aModule) + ": " + buf : std::string(buf);
  return 1;
}
// Warnings are discarded, so they never become the kept error.
int DropTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Largest single allocation libtiff may make for us (directory arrays, strip buffers).
constexpr tmsize_t kMaxTiffAlloc = tmsize_t{512} << 20;

// libtiff over a buffer in memory. Reading maps the buffer; writing grows a std::string.
struct TMemFile {
  // Bytes being read; they belong to the caller and must outlive the handle.
  const char* Data = nullptr;
  // When set, reads and writes both go through this string, so append mode can read the existing
  // directories.
  std::string* Out = nullptr;  // set when writing
  // Length of the valid data; while writing it is kept equal to Out's size.
  toff_t Size = 0;
  toff_t Pos = 0;
};

// Copies at most what is left after Pos; with Size 100, Pos 90 and aN 32 it copies 10 bytes, and
// it returns 0 at or past the end.
tmsize_t MemRead(thandle_t aH, void* aBuf, tmsize_t aN) {
  auto* f = static_cast<TMemFile*>(aH);
  const char* data = f->Out ? f->Out->data() : f->Data;
  if (aN <= 0 || f->Pos >= f->Size) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(aN), f->Size - f->Pos);
  std::memcpy(aBuf, data + f->Pos, n);
  f->Pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t aH, void* aBuf, tmsize_t aN) {
  auto* f = static_cast<TMemFile*>(aH);
  // A handle opened for reading has no Out, so writes fail with -1.
  if (!f->Out || aN < 0) return -1;
  const toff_t end = f->Pos + static_cast<toff_t>(aN);
  // Writing past the end grows the string; writing inside it overwrites in place.
  if (end > f->Out->size()) f->Out->resize(end);
  std::memcpy(f->Out->data() + f->Pos, aBuf, static_cast<size_t>(aN));
  f->Pos = end;
  f->Size = std::max<toff_t>(f->Size, end);
  return aN;
}

toff_t MemSeek(thandle_t aH, toff_t aOff, int aWhence) {
  auto* f = static_cast<TMemFile*>(aH);
  // SEEK_SET keeps base 0; the sum is signed 64-bit so a negative result from SEEK_CUR or SEEK_END
  // can be caught.
  std::int64_t base = 0;
  if (aWhence == SEEK_CUR) base = static_cast<std::int64_t>(f->Pos);
  if (aWhence == SEEK_END) base = static_cast<std::int64_t>(f->Size);
  const std::int64_t pos = base + static_cast<std::int64_t>(aOff);
  // A negative target fails and leaves Pos unchanged.
  if (pos < 0) return static_cast<toff_t>(-1);
  f->Pos = static_cast<toff_t>(pos);
  // Writing past the end leaves a gap that reads back as zeros.
  if (f->Out && f->Pos > f->Size) {
    f->Out->resize(f->Pos);
    f->Size = f->Pos;
  }
  return f->Pos;
}

// Nothing to release: the buffer or string belongs to the caller.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t aH) { return static_cast<TMemFile*>(aH)->Size; }

int MemMap(thandle_t aH, void** aBase, toff_t* aSize) {
  auto* f = static_cast<TMemFile*>(aH);
  // No mapping while writing, because Out's buffer can move as it grows; libtiff then reads
  // through MemRead.
  if (f->Out) return 0;
  *aBase = const_cast<char*>(f->Data);
  *aSize = f->Size;
  return 1;
}
// Nothing to undo, since the map points straight into the caller's buffer.
void MemUnmap(thandle_t, void*, toff_t) {}

struct TTiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// Per-handle options route errors into tLastCodecError, drop warnings and cap each allocation at
// 512 MB. The options are freed on return; a null result means libtiff refused the header.
TTiffPtr OpenMemTiff(TMemFile& aMem, const char* aMode) {
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), KeepTiffError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), DropTiffWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxTiffAlloc);
  return TTiffPtr(TIFFClientOpenExt("image", aMode, &aMem, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                    MemMap, MemUnmap, opts.get()));
}

struct TPixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using TPixPtr = std::unique_ptr<Pix, TPixDeleter>;

// Attaches the kept library message in parentheses and clears it, e.g. "the TIFF page cannot be
// written (module: text)".
std::string WithCodecError(std::string aCause) {
  const std::string detail = TakeCodecError();
  if (!detail.empty()) aCause += " (" + detail + ")";
  return aCause;
}

bool LooksLikeTiff(std::string_view aData) {
  // Eight bytes are the smallest header holding the byte-order mark, magic number and first
  // directory offset.
  if (aData.size() < 8) return false;
  const bool little = aData[0] == 'I' && aData[1] == 'I';
  const bool big = aData[0] == 'M' && aData[1] == 'M';
  if (!little && !big) return false;
  // The magic number is read in the byte order the mark declares; "II" followed by bytes 42, 0
  // gives 42.
  const int magic = little ? (static_cast<unsigned char>(aData[2]) | static_cast<unsigned char>(aData[3]) << 8)
                           : (static_cast<unsigned char>(aData[2]) << 8 | static_cast<unsigned char>(aData[3]));
  return magic == 42 || magic == 43;  // classic TIFF or BigTIFF
}

// Width and height from the first directory of a classic TIFF, read by hand: libtiff refuses
// some headers (a zero size) before we could ask it. Nothing when they cannot be found.
std::optional<std::pair<std::uint32_t, std::uint32_t>> PeekFirstSize(std::string_view aData) {
  // Callers pass only data that passed LooksLikeTiff, so the first byte settles the byte order.
  const bool little = aData[0] == 'I';
  auto u16 = [&](size_t at) -> std::uint32_t {
    // Reads beyond the buffer give 0, so a truncated file ends the scan instead of reading past
    // its end; u32 is built from two u16 reads.
    if (at + 2 > aData.size()) return 0;
    const auto b0 = static_cast<unsigned char>(aData[at]), b1 = static_cast<unsigned char>(aData[at + 1]);
    return little ? (b0 | b1 << 8) : (b0 << 8 | b1);
  };
  auto u32 = [&](size_t at) -> std::uint32_t {
    return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
  };
  std::pair<std::uint32_t, std::uint32_t> size{0, 0};
  bool hasWidth = false, hasHeight = false;
  // BigTIFF (43) lays out its directories differently, so only classic files are read by hand.
  if (u16(2) != 42) return std::nullopt;
  const size_t ifd = u32(4);
  const std::uint32_t entries = u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
    // Entries that would run past the buffer stop the scan.
    if (e + 12 > aData.size()) break;
    const std::uint32_t tag = u16(e), type = u16(e + 2);
    // A SHORT (type 3) value sits in the first two bytes of the value field; any other type is
    // read as 32 bits.
    const std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == TIFFTAG_IMAGEWIDTH) size.first = value, hasWidth = true;
    if (tag == TIFFTAG_IMAGELENGTH) size.second = value, hasHeight = true;
  }
  if (!hasWidth || !hasHeight) return std::nullopt;
  return size;
}

std::string PixelCountText(std::uint32_t aWidth, std::uint32_t aHeight) {
  return std::to_string(aWidth) + " x " + std::to_string(aHeight);
}

// The cause for a directory whose declared size we refuse, or "".
std::string SizeProblem(std::uint32_t aWidth, std::uint32_t aHeight) {
  // The checks run in order: a zero size first, then the pixel cap, then a side below 2, so 1 x 5
  // gives "the image is only 1 x 5 pixels".
  if (aWidth == 0 || aHeight == 0) return "the image has no pixels (" + PixelCountText(aWidth, aHeight) + ")";
  // The product is taken in 64 bits so a size such as 70000 x 70000 cannot wrap before the
  // comparison.
  if (std::uint64_t{aWidth} * aHeight > static_cast<std::uint64_t>(MaxImagePixels))
    return "the image declares " + PixelCountText(aWidth, aHeight) + " pixels, more than the " +
           std::to_string(MaxImagePixels) + " pixels accepted";
  if (aWidth < 2 || aHeight < 2) return "the image is only " + PixelCountText(aWidth, aHeight) + " pixels";
  return {};
}

struct TPageHeader {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};

// Checks one directory before its pixels are decoded: size, cap, layout, and that its pixel
// data lies inside the buffer (a truncated file otherwise decodes to a partly blank page).
TPageHeader CheckDirectory(TIFF* aTif, int aPageNo, std::uint64_t aDataSize,
                           std::uint64_t& aDecodedBytes) {
  TPageHeader h;
  // Missing size tags leave 0, which SizeProblem rejects.
  TIFFGetField(aTif, TIFFTAG_IMAGEWIDTH, &h.Width);
  TIFFGetField(aTif, TIFFTAG_IMAGELENGTH, &h.Height);
  const std::string page = "page " + std::to_string(aPageNo) + ": ";
  if (const std::string problem = SizeProblem(h.Width, h.Height); !problem.empty())
    throw EImageError(page + problem);
  if (TIFFIsTiled(aTif)) throw EImageError(page + "tiled TIFF images are not supported");
  std::uint16_t comp = COMPRESSION_NONE;
  // Compression defaults to none when absent; schemes not built into libtiff are refused before
  // any decoding.
  TIFFGetFieldDefaulted(aTif, TIFFTAG_COMPRESSION, &comp);
  if (!TIFFIsCODECConfigured(comp))
    throw EImageError(page + "TIFF compression " + std::to_string(comp) + " is not supported");
  std::uint16_t bps = 1, spp = 1;
  TIFFGetFieldDefaulted(aTif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(aTif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (spp == 0 || spp > 4 || (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16))
    throw EImageError(page + "unsupported pixel layout (" + std::to_string(spp) + " samples of " +
                      std::to_string(bps) + " bits)");
  // One sample keeps its bits per sample, several count as 32-bit pixels; a 2550 x 3300 1-bit page
  // adds (2550 + 7) / 8 * 3300 = 1,052,700 bytes.
  const std::uint64_t depth = spp == 1 ? (bps == 16 ? 16 : bps) : 32;
  aDecodedBytes += (std::uint64_t{h.Width} * depth + 7) / 8 * h.Height;
  // aDecodedBytes runs across all checked pages, so the limit covers the whole file.
  if (aDecodedBytes > kMaxDecodedBytes)
    throw EImageError(page + "the frames of this file together need more than " +
                      std::to_string(kMaxDecodedBytes >> 20) + " MB of pixels");
  const std::uint32_t strips = TIFFNumberOfStrips(aTif);
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::uint64_t off = TIFFGetStrileOffset(aTif, s);
    const std::uint64_t cnt = TIFFGetStrileByteCount(aTif, s);
    // Written as cnt > aDataSize - off after off > aDataSize has been ruled out, so neither the
    // subtraction nor off + cnt can wrap.
    if (off > aDataSize || cnt > aDataSize - off)
      throw EImageError(page + "the file is truncated (pixel data ends at byte " +
                        std::to_string(off + cnt) + " of " + std::to_string(aDataSize) + ")");
  }
  return h;
}

TPixPtr NormalisePix(TPixPtr aPix);

}  // namespace

void QuietCodecMessages() {
  static std::once_flag once;
  // call_once installs the handler once per process, from whichever thread decodes or writes
  // first.
  std::call_once(once, [] {
    leptSetStderrHandler(KeepLeptonicaMessage);
  });
}

std::string TakeCodecError() {
  std::string s;
  // The swap returns the message and leaves this thread's slot empty.
  s.swap(tLastCodecError);
  return s;
}

std::vector<TDibGraphic> DecodeTiff(std::string_view aData, int aPageNo) {
  QuietCodecMessages();
  // Clears a message left on this thread by an earlier call, so only this file's errors are
  // reported.
  TakeCodecError();
  if (aData.empty()) throw EImageError("the file is empty");
  if (!LooksLikeTiff(aData)) throw EImageError("not a TIFF file");

  TMemFile mem;
  mem.Data = aData.data();
  mem.Size = aData.size();
  TTiffPtr tif = OpenMemTiff(mem, "r");
  if (!tif) {
    // When libtiff refuses the header, the first directory is read by hand so a bad size can be
    // named; otherwise a generic damage message carries libtiff's detail.
    if (const auto size = PeekFirstSize(aData)) {
      if (const std::string problem = SizeProblem(size->first, size->second); !problem.empty()) {
        // libtiff's own message is dropped because the size cause replaces it.
        TakeCodecError();
        throw EImageError("page 1: " + problem);
      }
    }
    throw EImageError(WithCodecError("the TIFF header cannot be read; the file is damaged or truncated"));
  }

  std::vector<TPageHeader> headers;
  std::uint64_t decodedBytes = 0;
  int page = 1;
  for (;; ++page) {
    // With aPageNo 0 every directory is checked; otherwise only that page. For aPageNo 3 in a
    // two-page file, the chain ends cleanly after page 2, the loop leaves with page 2, and "Frame
    // 3 does not exist" is thrown.
    if (aPageNo == 0 || page == aPageNo)
      headers.push_back(CheckDirectory(tif.get(), page, aData.size(), decodedBytes));
    if (aPageNo != 0 && page == aPageNo) break;
    // Cleared before each step so a failing TIFFReadDirectory is judged by its own message alone.
    TakeCodecError();
    if (!TIFFReadDirectory(tif.get())) {
      // The end of the chain reports nothing; anything else is a damaged directory.
      const std::string err = TakeCodecError();
      if (!err.empty())
        throw EImageError("page " + std::to_string(page + 1) + ": the TIFF directory cannot be read; the file is damaged or truncated (" + err + ")");
      break;
    }
  }
  if (aPageNo != 0 && page != aPageNo)
    throw EImageError("Frame " + std::to_string(aPageNo) + " does not exist");
  // libtiff is closed before Leptonica decodes from the same buffer, so every header has been
  // checked before any pixels are allocated.
  tif.reset();

  std::vector<TDibGraphic> frames;
  frames.reserve(headers.size());
  const auto* bytes = reinterpret_cast<const l_uint8*>(aData.data());
  size_t offset = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    const int pageNo = aPageNo != 0 ? aPageNo : static_cast<int>(i) + 1;
    // A single page is read by its zero-based index; otherwise Leptonica advances offset from page
    // to page.
    TPixPtr pix(aPageNo != 0 ? pixReadMemTiff(bytes, aData.size(), aPageNo - 1)
                             : pixReadMemFromMultipageTiff(bytes, aData.size(), &offset));
    if (!pix)
      throw EImageError(WithCodecError("page " + std::to_string(pageNo) + ": the pixels cannot be decoded"));
    pix = NormalisePix(std::move(pix));
    frames.emplace_back(pix.release());
    // An offset of 0 after a page means Leptonica found no next page, although libtiff counted
    // more.
    if (aPageNo == 0 && offset == 0 && i + 1 < headers.size())
      throw EImageError("page " + std::to_string(pageNo + 1) + ": the TIFF directory cannot be read");
  }
  // Drops messages left behind by decodes that still succeeded.
  TakeCodecError();
  return frames;
}

namespace {

// Brings a decoded image to the depths the layer presents: 2 bits widened to 8, 16 bits
// narrowed to 8 (a 1-bit image with a colormap is handled by TDibGraphic itself).
TPixPtr NormalisePix(TPixPtr aPix) {
  const int d = pixGetDepth(aPix.get());
  if (d == 2) {
    // Colormapped 2-bit images keep a colormap in the 8-bit result.
    TPixPtr p(pixConvertTo8(aPix.get(), pixGetColormap(aPix.get()) ? 1 : 0));
    if (!p) throw EImageError("a 2-bit image cannot be converted");
    return p;
  }
  if (d == 16) {
    // Keeps the most significant byte of each 16-bit sample; the resolution is copied explicitly
    // on the next lines.
    TPixPtr p(pixConvert16To8(aPix.get(), L_MS_BYTE));
    if (!p) throw EImageError("a 16-bit image cannot be converted");
    pixCopyResolution(p.get(), aPix.get());
    return p;
  }
  if (d == 24) {
    TPixPtr p(pixConvert24To32(aPix.get()));
    if (!p) throw EImageError("a 24-bit image cannot be converted");
    return p;
  }
  return aPix;
}

void PutResolution(TIFF* aTif, const Pix* aPix) {
  const int xres = pixGetXRes(const_cast<Pix*>(aPix));
  const int yres = pixGetYRes(const_cast<Pix*>(aPix));
  // No resolution tags when neither value is known; a missing one takes the other, so xres 300 and
  // yres 0 write 300 for both.
  if (xres <= 0 && yres <= 0) return;
  TIFFSetField(aTif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(aTif, TIFFTAG_XRESOLUTION, static_cast<float>(xres > 0 ? xres : yres));
  TIFFSetField(aTif, TIFFTAG_YRESOLUTION, static_cast<float>(yres > 0 ? yres : xres));
}

}  // namespace

void AppendTiffPage(std::string& aStream, const TDibGraphic& aGraphic) {
  QuietCodecMessages();
  TakeCodecError();
  if (aGraphic.Empty()) throw EImageError("there is no image to write");
  Pix* pix = aGraphic.Handle();
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
  PIXCMAP* cmap = pixGetColormap(pix);
  // Only 1, 2, 4, 8 and 32 bits can be written; 16- and 24-bit images are refused.
  if (d != 1 && d != 2 && d != 4 && d != 8 && d != 32)
    throw EImageError("images of " + std::to_string(d) + " bits per pixel cannot be written");
  if (!aStream.empty() && !LooksLikeTiff(aStream))
    throw EImageError("the stream to append to does not hold a TIFF file");

  // The work happens on a copy that is swapped in only at the end, so a throw anywhere below
  // leaves aStream as it was.
  std::string out = aStream;  // aStream stays as it was if writing fails
  TMemFile mem;
  mem.Out = &out;
  mem.Size = out.size();
  // Mode "a" adds a new directory after the existing pages.
  TTiffPtr tif = OpenMemTiff(mem, out.empty() ? "w" : "a");
  if (!tif) throw EImageError(WithCodecError("the TIFF stream cannot be opened for writing"));
  TIFF* t = tif.get();

  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  PutResolution(t, pix);
  std::vector<std::uint16_t> red, green, blue;
  if (d == 32) {
    // A 32-bit Pix is written as 8-bit RGB, its fourth byte dropped.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, d);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    if (d == 1 && !cmap) {
      // Leptonica's 1 = black is the min-is-white convention.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    } else if (cmap) {
      // The palette has 2^d entries, with unused ones left black; * 257 widens 8-bit components to
      // 16 bits, so 255 becomes 65535.
      const int n = 1 << d;
      red.assign(n, 0);
      green.assign(n, 0);
      blue.assign(n, 0);
      for (int i = 0; i < std::min(n, pixcmapGetCount(cmap)); ++i) {
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        red[i] = static_cast<std::uint16_t>(r * 257);
        green[i] = static_cast<std::uint16_t>(g * 257);
        blue[i] = static_cast<std::uint16_t>(b * 257);
      }
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    } else {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    }
  }
  // G4 only for 1 bit: libtiff would accept it for deeper images and write a broken file.
  if (d == 1) {
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // A G4 page is written as a single strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(h));
  } else {
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  }

  const int wpl = pixGetWpl(pix);
  const l_uint32* data = pixGetData(pix);
  const size_t rowBytes = d == 32 ? static_cast<size_t>(w) * 3 : (static_cast<size_t>(w) * d + 7) / 8;
  // The row buffer holds whole words because the copy below writes wpl words; w 100 at 1 bit gives
  // rowBytes 13 but wpl 4, so 16 bytes.
  std::vector<unsigned char> row(std::max<size_t>(rowBytes, static_cast<size_t>(wpl) * 4));
  for (int y = 0; y < h; ++y) {
    const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    if (d == 32) {
      for (int x = 0; x < w; ++x) {
        const l_uint32 v = line[x];
        row[3 * x] = static_cast<unsigned char>(v >> L_RED_SHIFT);
        row[3 * x + 1] = static_cast<unsigned char>(v >> L_GREEN_SHIFT);
        row[3 * x + 2] = static_cast<unsigned char>(v >> L_BLUE_SHIFT);
      }
    } else {
      // Leptonica packs pixels from the most significant bit of each 32-bit word.
      for (int i = 0; i < wpl; ++i) {
        const l_uint32 v = line[i];
        // Bytes are taken high first, which keeps Leptonica's bit order in the file whatever the
        // host byte order.
        row[4 * i] = static_cast<unsigned char>(v >> 24);
        row[4 * i + 1] = static_cast<unsigned char>(v >> 16);
        row[4 * i + 2] = static_cast<unsigned char>(v >> 8);
        row[4 * i + 3] = static_cast<unsigned char>(v);
      }
    }
    if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
      throw EImageError(WithCodecError("the TIFF page cannot be written"));
  }
  // The directory is written into the copy before the handle is closed and the copy swapped in.
  if (!TIFFWriteDirectory(t)) throw EImageError(WithCodecError("the TIFF page cannot be written"));
  tif.reset();
  aStream.swap(out);
}

}  // namespace quorvex::image_detail
