/*
 * Holds images as Leptonica Pix handles and changes them in place. TDibGraphic owns one handle,
 * copies it deeply and hands out a raw TBitView of 1-bit images. Each transform builds a new Pix
 * and gives it to Reset, which frees the old one. TImageScrollBox keeps the frames decoded from a
 * TIFF file or buffer, with a current frame numbered from 1 outside, and writes the current frame
 * back as TIFF. Failures surface as EImageError with a message naming the step.
 */
#include "image_component.h"

#include <leptonica/allheaders.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tiff_codec.h"

using quorvex::image_detail::AppendTiffPage;
using quorvex::image_detail::DecodeTiff;
using quorvex::image_detail::QuietCodecMessages;

namespace {

// pixDestroy takes the address of the pointer. Holding each temporary Pix in this owner frees it
// when a later step throws.
struct TPixPtrDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using TPixPtr = std::unique_ptr<Pix, TPixPtrDeleter>;

Pix* Require(const TDibGraphic& aGraphic, const char* aWhat) {
  if (aGraphic.Empty()) throw EImageError(std::string(aWhat) + ": there is no image");
  return aGraphic.Handle();
}

// Leptonica reports a failure as a null result; this turns it into an exception and otherwise
// takes ownership.
TPixPtr Checked(Pix* aPix, const char* aWhat) {
  if (!aPix) throw EImageError(std::string(aWhat) + " failed");
  return TPixPtr(aPix);
}

// The 64-bit arguments keep the product from overflowing: 50000 x 50000 is 2500000000 pixels, past
// the int range, and is still compared correctly.
void CheckSize(std::int64_t aWidth, std::int64_t aHeight, const char* aWhat) {
  if (aWidth < 1 || aHeight < 1)
    throw EImageError(std::string(aWhat) + ": the size " + std::to_string(aWidth) + " x " +
                      std::to_string(aHeight) + " leaves no pixels");
  if (aWidth * aHeight > MaxImagePixels)
    throw EImageError(std::string(aWhat) + ": " + std::to_string(aWidth) + " x " +
                      std::to_string(aHeight) + " pixels is more than the " +
                      std::to_string(MaxImagePixels) + " pixels accepted");
}

// Black when the luminance (ITU-R BT.601 weights) is below 128 of 255.
inline bool IsDarkRgb(int aR, int aG, int aB) { return 299 * aR + 587 * aG + 114 * aB < 128 * 1000; }

}  // namespace

// ---- TDibGraphic ----------------------------------------------------------------------------

void TDibGraphic::PixDeleter::operator()(Pix* p) const { pixDestroy(&p); }

TDibGraphic::TDibGraphic() = default;
TDibGraphic::~TDibGraphic() = default;
// A move transfers the handle and leaves the source empty; copies go through Assign for an
// independent pixel buffer.
TDibGraphic::TDibGraphic(TDibGraphic&&) noexcept = default;
TDibGraphic& TDibGraphic::operator=(TDibGraphic&&) noexcept = default;
TDibGraphic::TDibGraphic(Pix* aPix) { Reset(aPix); }
TDibGraphic::TDibGraphic(const TDibGraphic& aOther) { Assign(aOther); }

TDibGraphic& TDibGraphic::operator=(const TDibGraphic& aOther) {
  if (this != &aOther) Assign(aOther);
  return *this;
}

// The copy is made before the old handle is released, so a failed copy throws and leaves this
// image unchanged. An empty source makes this image empty too.
void TDibGraphic::Assign(const TDibGraphic& aSource) {
  if (this == &aSource) return;
  if (aSource.Empty()) {
    FPix.reset();
    return;
  }
  Pix* copy = pixCopy(nullptr, aSource.Handle());
  if (!copy) throw EImageError("Copying an image failed: out of memory");
  FPix.reset(copy);
}

bool TDibGraphic::Empty() const { return !FPix; }
int TDibGraphic::Width() const { return FPix ? pixGetWidth(FPix.get()) : 0; }
int TDibGraphic::Height() const { return FPix ? pixGetHeight(FPix.get()) : 0; }

// An empty image reports ifBlackWhite. Depths 2 and 4 map to the 16 kinds and depths 8 and 16 to
// the 256 kinds, as colour when a colormap is present. Any other depth, such as 32, is true
// colour.
TImageFormat TDibGraphic::ImageFormat() const {
  if (!FPix) return ifBlackWhite;
  const bool cmap = pixGetColormap(FPix.get()) != nullptr;
  switch (pixGetDepth(FPix.get())) {
    case 1:
      return ifBlackWhite;
    case 2:
    case 4:
      return cmap ? ifColor16 : ifGray16;
    case 8:
    case 16:
      return cmap ? ifColor256 : ifGray256;
    default:
      return ifTrueColor;
  }
}

// The view points straight into the pixel buffer, so it stays valid only until Reset or a
// transform frees this Pix.
TBitView TDibGraphic::BitView() const {
  if (!FPix || pixGetDepth(FPix.get()) != 1 || pixGetColormap(FPix.get()))
    throw EImageError("The image is not black and white");
  TBitView v;
  v.Data = pixGetData(FPix.get());
  v.Width = pixGetWidth(FPix.get());
  v.Height = pixGetHeight(FPix.get());
  v.Wpl = pixGetWpl(FPix.get());
  return v;
}

// Returns 0 for a set bit (black) and 1 for white. aX and aY are used as given, so the caller
// keeps them inside the image.
int TDibGraphic::GetPaletteIndex(int aX, int aY) const {
  if (!FPix || pixGetDepth(FPix.get()) != 1)
    throw EImageError("The image is not black and white");
  const l_uint32* line = pixGetData(FPix.get()) + static_cast<std::ptrdiff_t>(aY) * pixGetWpl(FPix.get());
  return GET_DATA_BIT(line, aX) ? 0 : 1;
}

int TDibGraphic::XDotsPerInch() const { return FPix ? pixGetXRes(FPix.get()) : 0; }
int TDibGraphic::YDotsPerInch() const { return FPix ? pixGetYRes(FPix.get()) : 0; }
void TDibGraphic::SetXDotsPerInch(int aDpi) {
  if (FPix) pixSetXRes(FPix.get(), aDpi);
}
void TDibGraphic::SetYDotsPerInch(int aDpi) {
  if (FPix) pixSetYRes(FPix.get(), aDpi);
}

Pix* TDibGraphic::Handle() const { return FPix.get(); }
// Takes ownership of aPix. The conversion builds a Pix without a colormap and calls Reset again,
// so this recurses at most once.
void TDibGraphic::Reset(Pix* aPix) {
  FPix.reset(aPix);
  // A 1-bit image with a colormap (a palette file) is brought to 1 = black through its
  // colormap, so that every 1-bit bitmap reads 0 = black.
  if (aPix && pixGetDepth(aPix) == 1 && pixGetColormap(aPix)) ConvertToBlackWhite(*this);
}

TDibGraphic TDibGraphic::CreateBlackWhite(int aWidth, int aHeight, int aDpi) {
  CheckSize(aWidth, aHeight, "Creating an image");
  Pix* pix = pixCreate(aWidth, aHeight, 1);  // all 0 = white
  if (!pix) throw EImageError("Creating an image failed: out of memory");
  pixSetResolution(pix, aDpi, aDpi);
  return TDibGraphic(pix);
}

void TDibGraphic::SetBlack(int aX, int aY, bool aBlack) {
  Pix* pix = Require(*this, "SetBlack");
  if (pixGetDepth(pix) != 1) throw EImageError("SetBlack: the image is not black and white");
  // Points outside the image are ignored without error.
  if (aX < 0 || aY < 0 || aX >= pixGetWidth(pix) || aY >= pixGetHeight(pix)) return;
  l_uint32* line = pixGetData(pix) + static_cast<std::ptrdiff_t>(aY) * pixGetWpl(pix);
  if (aBlack)
    SET_DATA_BIT(line, aX);
  else
    CLEAR_DATA_BIT(line, aX);
}

void TDibGraphic::FillRect(int aX1, int aX2, int aY1, int aY2, bool aBlack) {
  Pix* pix = Require(*this, "FillRect");
  if (pixGetDepth(pix) != 1) throw EImageError("FillRect: the image is not black and white");
  // Corners may come in either order and are clipped: x from -5 to 10 with y from 3 to 3 fills
  // columns 0..10 of row 3.
  const int x1 = std::max(0, std::min(aX1, aX2)), x2 = std::min(pixGetWidth(pix) - 1, std::max(aX1, aX2));
  const int y1 = std::max(0, std::min(aY1, aY2)), y2 = std::min(pixGetHeight(pix) - 1, std::max(aY1, aY2));
  if (x1 > x2 || y1 > y2) return;
  pixRasterop(pix, x1, y1, x2 - x1 + 1, y2 - y1 + 1, aBlack ? PIX_SET : PIX_CLR, nullptr, 0, 0);
}

// ---- Transforms ------------------------------------------------------------------------------

void ConvertToBlackWhite(TDibGraphic& aDest) {
  Pix* src = Require(aDest, "Conversion to black and white");
  const int d = pixGetDepth(src);
  PIXCMAP* cmap = pixGetColormap(src);
  if (d == 1 && !cmap) return;
  const int w = pixGetWidth(src), h = pixGetHeight(src);

  TPixPtr dst;
  // Plain 8-bit grey goes to Leptonica's threshold, which sets pixels below 128 to 1, the same
  // rule as the table below.
  if (d == 8 && !cmap) {
    dst = Checked(pixThresholdToBinary(src, 128), "Conversion to black and white");
  } else {
    dst = Checked(pixCreate(w, h, 1), "Conversion to black and white");
    // Per palette index or grey level: 1 = black.
    std::array<unsigned char, 256> dark{};
    if (cmap) {
      // At most 256 entries are read, the most an 8-bit index can address; entries not set stay 0,
      // white.
      for (int i = 0; i < std::min(256, pixcmapGetCount(cmap)); ++i) {
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        dark[i] = IsDarkRgb(r, g, b);
      }
    } else if (d <= 8) {
      // Grey levels are scaled to 0..255 before the test. For 2 bits, levels 0..3 map to 0, 85,
      // 170 and 255, so 0 and 1 are black; for 4 bits, levels 0..7 are black.
      const int maxv = (1 << d) - 1;
      for (int v = 0; v <= maxv; ++v) dark[v] = (v * 255 / maxv) < 128;
    }
    const int swpl = pixGetWpl(src), dwpl = pixGetWpl(dst.get());
    const l_uint32* sdata = pixGetData(src);
    l_uint32* ddata = pixGetData(dst.get());
    for (int y = 0; y < h; ++y) {
      const l_uint32* sl = sdata + static_cast<std::ptrdiff_t>(y) * swpl;
      l_uint32* dl = ddata + static_cast<std::ptrdiff_t>(y) * dwpl;
      for (int x = 0; x < w; ++x) {
        bool black;
        switch (d) {
          case 1: black = dark[GET_DATA_BIT(sl, x)]; break;
          case 2: black = dark[GET_DATA_DIBIT(sl, x)]; break;
          case 4: black = dark[GET_DATA_QBIT(sl, x)]; break;
          case 8: black = dark[GET_DATA_BYTE(sl, x)]; break;
          // 16-bit grey is tested on its high byte; other depths are read as 32-bit RGB words.
          case 16: black = (GET_DATA_TWO_BYTES(sl, x) >> 8) < 128; break;
          default: {
            const l_uint32 v = sl[x];
            black = IsDarkRgb((v >> L_RED_SHIFT) & 0xff, (v >> L_GREEN_SHIFT) & 0xff, (v >> L_BLUE_SHIFT) & 0xff);
          }
        }
        // The new image starts all white, so only black pixels are written.
        if (black) SET_DATA_BIT(dl, x);
      }
    }
  }
  pixCopyResolution(dst.get(), src);
  // Reset frees the source Pix, so src is not valid after this call.
  aDest.Reset(dst.release());
}

void ResizeTo(TDibGraphic& aDest, int aWidth, int aHeight, bool aBlackWhite) {
  Pix* src = Require(aDest, "Resizing");
  CheckSize(aWidth, aHeight, "Resizing");
  // Sampling, no interpolation; Leptonica scales the resolution with the pixels.
  if (aWidth != pixGetWidth(src) || aHeight != pixGetHeight(src))
    aDest.Reset(Checked(pixScaleBySamplingToSize(src, aWidth, aHeight), "Resizing").release());
  // The conversion runs even when the size did not change.
  if (aBlackWhite) ConvertToBlackWhite(aDest);
}

void Crop(TDibGraphic& aDest, int aLeft, int aTop, int aRight, int aBottom) {
  Pix* src = Require(aDest, "Cropping");
  const std::int64_t w = pixGetWidth(src), h = pixGetHeight(src);
  for (const std::int64_t cut : {aLeft, aTop, aRight, aBottom})
    if (cut > MaxImagePixels || cut < -MaxImagePixels)
      throw EImageError("Cropping: a cut of " + std::to_string(cut) + " pixels is out of range");
  // Negative cuts enlarge the image. Example: 100 x 80 with left 10 and right -5 gives width 95,
  // and the source is drawn at x = -10. Its column 10 lands at 0, and five white columns appear on
  // the right.
  const std::int64_t nw = w - aLeft - aRight, nh = h - aTop - aBottom;
  CheckSize(nw, nh, "Cropping");
  // With no cuts the size check still runs, and the image is kept as it is.
  if (aLeft == 0 && aTop == 0 && aRight == 0 && aBottom == 0) return;
  TPixPtr dst = Checked(pixCreate(static_cast<int>(nw), static_cast<int>(nh), pixGetDepth(src)), "Cropping");
  // The colormap is copied so palette indices keep their colours.
  if (PIXCMAP* cmap = pixGetColormap(src)) pixSetColormap(dst.get(), pixcmapCopy(cmap));
  pixCopyResolution(dst.get(), src);
  // Pixels outside the source count as white: a negative cut adds a white margin.
  pixSetBlackOrWhite(dst.get(), L_SET_WHITE);
  pixRasterop(dst.get(), -aLeft, -aTop, static_cast<int>(w), static_cast<int>(h), PIX_SRC, src, 0, 0);
  aDest.Reset(dst.release());
}

void Rotate(TDibGraphic& aDest, int aAngle) {
  Pix* src = Require(aDest, "Rotation");
  // The angle is brought into 0..359 first: -90 becomes 270, three clockwise quarter turns, and 45
  // is refused.
  const int angle = ((aAngle % 360) + 360) % 360;
  if (angle % 90 != 0)
    throw EImageError("Rotation by " + std::to_string(aAngle) + " degrees is not supported");
  const int quads = angle / 90;  // Leptonica: 1 = 90 degrees clockwise
  if (quads == 0) return;
  TPixPtr dst = Checked(pixRotateOrth(src, quads), "Rotation");
  // An odd number of quarter turns swaps the axes, so the two resolutions are swapped too.
  if (quads % 2 == 1) pixSetResolution(dst.get(), pixGetYRes(src), pixGetXRes(src));
  aDest.Reset(dst.release());
}

// Normal strength: removes every black 8-connected speck whose bounding box fits in 3 x 3
// pixels (0.015 inch at 200 dpi) and fills every white 4-connected pinhole of that size inside
// black. Anything larger, and anything touching a larger shape, stays.
void Despeckle(TDibGraphic& aDest) {
  Pix* pix = Require(aDest, "Despeckle");
  if (pixGetDepth(pix) != 1 || pixGetColormap(pix))
    throw EImageError("Despeckle: the image is not black and white");
  constexpr int kSpeck = 3;
  TPixPtr specks = Checked(pixSelectBySize(pix, kSpeck, kSpeck, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr),
                           "Despeckle");
  // The specks are a subset of the black pixels, so XOR clears exactly them.
  pixXor(pix, pix, specks.get());
  // Inverting turns white regions into components. Holes are taken after the specks are gone, with
  // 4-connectivity where black uses 8.
  TPixPtr inverse = Checked(pixInvert(nullptr, pix), "Despeckle");
  TPixPtr holes = Checked(pixSelectBySize(inverse.get(), kSpeck, kSpeck, 4, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr),
                          "Despeckle");
  pixOr(pix, pix, holes.get());
}

std::string EncodeTiff(const TDibGraphic& aGraphic) {
  std::string out;
  try {
    // Appending to an empty string yields a one-page TIFF; errors are rethrown with this prefix.
    AppendTiffPage(out, aGraphic);
  } catch (const EImageError& e) {
    throw EImageError(std::string("Cannot encode the image as TIFF: ") + e.what());
  }
  return out;
}

// ---- TImageScrollBox -------------------------------------------------------------------------

namespace {

std::string LowerExtension(std::string_view aName) {
  const auto slash = aName.find_last_of('/');
  const auto dot = aName.find_last_of('.');
  // A dot before the last slash belongs to a folder. "scan.v2/page" gives "", "page.TIF" gives
  // "tif", and "page." gives "".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(aName.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The process's umask without changing it (umask() itself would, racing other threads).
mode_t CurrentUmask() {
  FILE* f = std::fopen("/proc/self/status", "r");
  // 022 is used when the status file cannot be opened or has no Umask line; the value there is
  // read as octal.
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value);
      break;
    }
  }
  std::fclose(f);
  return mask;
}

std::string FrameMissing(int aFrameNo) { return "Frame " + std::to_string(aFrameNo) + " does not exist"; }

}  // namespace

TImageScrollBox::TImageScrollBox() = default;
TImageScrollBox::~TImageScrollBox() = default;

void TImageScrollBox::LoadFromFile(const std::string& aFileName, int aImageNo) {
  const auto fail = [&](const std::string& aCause) {
    return EImageError("Cannot read image file \"" + aFileName + "\": " + aCause);
  };
  std::string data;
  {
    const int fd = ::open(aFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int err = errno;
      ::close(fd);
      // Folders and other non-regular files get their own messages.
      throw fail(S_ISDIR(st.st_mode) ? "it is a folder" : S_ISREG(st.st_mode) ? std::strerror(err) : "not a regular file");
    }
    // The size is checked before the buffer is allocated, and the message gives the limit in
    // megabytes.
    if (static_cast<std::uint64_t>(st.st_size) > quorvex::image_detail::kMaxFileBytes) {
      ::close(fd);
      throw fail("the file is larger than " + std::to_string(quorvex::image_detail::kMaxFileBytes >> 20) + " MB");
    }
    data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        throw fail(std::strerror(err));
      }
      if (n == 0) break;  // the file shrank while being read
      done += static_cast<size_t>(n);
    }
    // The buffer is cut to what was read, in case the file got shorter.
    data.resize(done);
    ::close(fd);
  }
  try {
    // A negative aImageNo is passed as 0. Frames are decoded into a local first, so a decoding
    // error leaves the previous frames and current frame untouched.
    auto frames = DecodeTiff(data, aImageNo < 0 ? 0 : aImageNo);
    FFrames = std::move(frames);
    FCurrent = 0;
  } catch (const EImageError& e) {
    throw fail(e.what());
  }
}

void TImageScrollBox::LoadFromStream(std::string_view aData, std::string_view aExtension) {
  std::string ext(aExtension);
  // The extension may come with or without a leading dot and in any letter case: ".TIF" and "tiff"
  // both pass.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != "tif" && ext != "tiff")
    throw EImageError("Cannot read image stream: the format \"" + std::string(aExtension) +
                      "\" is not supported (only TIFF)");
  try {
    auto frames = DecodeTiff(aData, 0);
    FFrames = std::move(frames);
    FCurrent = 0;
  } catch (const EImageError& e) {
    throw EImageError(std::string("Cannot read image stream: ") + e.what());
  }
}

void TImageScrollBox::SetSingleFrame(TDibGraphic aGraphic) {
  FFrames.clear();
  FFrames.push_back(std::move(aGraphic));
  FCurrent = 0;
}

int TImageScrollBox::FrameCount() const { return static_cast<int>(FFrames.size()); }
// Frame numbers seen from outside start at 1; 0 means there are no frames.
int TImageScrollBox::CurrentFrame() const { return FFrames.empty() ? 0 : FCurrent + 1; }

void TImageScrollBox::SetCurrentFrame(int aFrameNo) {
  // With 3 frames, 1..3 are valid and 0 or 4 throw.
  if (aFrameNo < 1 || aFrameNo > FrameCount()) throw EImageError(FrameMissing(aFrameNo));
  FCurrent = aFrameNo - 1;
}

TDibGraphic& TImageScrollBox::GetFrame(int aFrameNo) {
  if (aFrameNo < 1 || aFrameNo > FrameCount()) throw EImageError(FrameMissing(aFrameNo));
  // The reference stays valid until a load or SetSingleFrame replaces the frames.
  return FFrames[aFrameNo - 1];
}

TDibGraphic& TImageScrollBox::Graphic() {
  if (FFrames.empty()) throw EImageError("The image holder holds no image");
  return FFrames[FCurrent];
}

std::string TImageScrollBox::SaveToStream() const {
  if (FFrames.empty()) throw EImageError("Cannot encode the image as TIFF: the image holder holds no image");
  return EncodeTiff(FFrames[FCurrent]);
}

void TImageScrollBox::AppendToStream(std::string& aStream) const {
  if (FFrames.empty()) throw EImageError("Cannot append to the TIFF stream: the image holder holds no image");
  try {
    // The existing stream is handed to the same page writer that EncodeTiff uses on an empty
    // string.
    AppendTiffPage(aStream, FFrames[FCurrent]);
  } catch (const EImageError& e) {
    throw EImageError(std::string("Cannot append to the TIFF stream: ") + e.what());
  }
}

void TImageScrollBox::SaveToFile(const std::string& aFileName) const {
  // The extension is checked and the image encoded before any file is touched, so these failures
  // leave the disk unchanged.
  const std::string ext = LowerExtension(aFileName);
  if (ext != "tif" && ext != "tiff")
    throw EImageError("Cannot save image file \"" + aFileName +
                      "\": only TIFF files (.tif, .tiff) are written");
  if (FFrames.empty())
    throw EImageError("Cannot save image file \"" + aFileName + "\": the image holder holds no image");
  std::string data;
  try {
    data = EncodeTiff(FFrames[FCurrent]);
  } catch (const EImageError& e) {
    throw EImageError("Cannot save image file \"" + aFileName + "\": " + e.what());
  }
  // Written beside the target and renamed over it, so a failed write leaves no half file.
  std::string tmp = aFileName + ".XXXXXX";
  // mkstemp fills in the X's and creates the temporary in the target's folder, so the rename stays
  // within one file system.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    const int err = errno;
    throw EImageError("Cannot save image file \"" + aFileName + "\": " + std::strerror(err));
  }
  size_t done = 0;
  int err = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // Interrupted writes are retried; any other error stops the loop and is reported below.
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates 0600; the file gets the mode any newly created file would get.
  if (!err) (void)::fchmod(fd, 0666 & ~CurrentUmask());
  // A failing close counts only when nothing failed earlier, so the first cause is the one
  // reported.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(tmp.c_str(), aFileName.c_str()) != 0) err = errno;
  if (err) {
    // On any failure the temporary is removed, and an existing target keeps its old content.
    std::remove(tmp.c_str());
    throw EImageError("Cannot save image file \"" + aFileName + "\": " + std::strerror(err));
  }
}
