#pragma once
// The raster image layer the engine and the pipeline work with, over Leptonica.
//
// TImageScrollBox holds the frames of one image file (numbered from 1); TDibGraphic is one
// bitmap. Black-and-white bitmaps present palette index 0 = black and 1 = white, whatever the
// photometric convention of the file they came from. Transforms change a bitmap in place.
// Every failure raises EImageError with a message that names the cause.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Pix;  // Leptonica

class EImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TImageFormat { ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor };

// Largest image accepted from a file or a stream, in pixels (width x height). Larger images
// are refused before their pixels are allocated.
inline constexpr std::int64_t MaxImagePixels = 100'000'000;

// A read-only view of a 1-bit image in Leptonica's layout: rows of Wpl 32-bit words, the
// leftmost pixel in the most significant bit, a set bit = black. Does not own the pixels.
struct TBitView {
  const std::uint32_t* Data = nullptr;
  int Width = 0;
  int Height = 0;
  int Wpl = 0;  // 32-bit words per row

  const std::uint32_t* Row(int aY) const { return Data + static_cast<std::ptrdiff_t>(aY) * Wpl; }
  bool IsBlack(int aX, int aY) const { return (Row(aY)[aX >> 5] >> (31 - (aX & 31))) & 1u; }
  // Palette index as the engine reads it: 0 black, 1 white.
  int GetPaletteIndex(int aX, int aY) const { return IsBlack(aX, aY) ? 0 : 1; }
};

class TDibGraphic {
 public:
  TDibGraphic();
  ~TDibGraphic();
  TDibGraphic(const TDibGraphic& aOther);             // full copy (Assign)
  TDibGraphic& operator=(const TDibGraphic& aOther);  // full copy (Assign)
  TDibGraphic(TDibGraphic&&) noexcept;
  TDibGraphic& operator=(TDibGraphic&&) noexcept;

  // Takes ownership of a Leptonica image.
  explicit TDibGraphic(Pix* aPix);

  void Assign(const TDibGraphic& aSource);

  bool Empty() const;
  int Width() const;
  int Height() const;
  TImageFormat ImageFormat() const;

  // Only for ifBlackWhite; 0 black, 1 white. Constant time.
  int GetPaletteIndex(int aX, int aY) const;
  // Only for ifBlackWhite; raises EImageError otherwise.
  TBitView BitView() const;

  int XDotsPerInch() const;
  int YDotsPerInch() const;
  void SetXDotsPerInch(int aDpi);
  void SetYDotsPerInch(int aDpi);

  // The Leptonica image, still owned by this bitmap (for the transforms and tests).
  Pix* Handle() const;
  // Replaces the pixels; takes ownership.
  void Reset(Pix* aPix);

  // New images for tests and tools: a white 1-bit page, or an 8-bit grey / 32-bit RGB one.
  static TDibGraphic CreateBlackWhite(int aWidth, int aHeight, int aDpi = 200);
  // Sets one pixel of a 1-bit image (aBlack true = palette index 0).
  void SetBlack(int aX, int aY, bool aBlack);
  // Fills the rectangle x1..x2 x y1..y2 (bounds included, clipped to the image) on a 1-bit image.
  void FillRect(int aX1, int aX2, int aY1, int aY2, bool aBlack);

 private:
  struct PixDeleter {
    void operator()(Pix* p) const;
  };
  std::unique_ptr<Pix, PixDeleter> FPix;
};

// Transforms, each in place on aDest.
// To 1 bit per pixel: every pixel becomes the nearer of black or white (no dithering).
void ConvertToBlackWhite(TDibGraphic& aDest);
// Exact output size without interpolation; aBlackWhite also reduces the result to 1 bit.
void ResizeTo(TDibGraphic& aDest, int aWidth, int aHeight, bool aBlackWhite);
// Cuts the given number of pixels from each side.
void Crop(TDibGraphic& aDest, int aLeft, int aTop, int aRight, int aBottom);
// aAngle 90 (clockwise), 180 or 270; the x and y resolutions follow the turn.
void Rotate(TDibGraphic& aDest, int aAngle);
// Removes isolated specks (normal aggressiveness) from a 1-bit image.
void Despeckle(TDibGraphic& aDest);

// Encodes a bitmap as a single-page TIFF (1-bit as CCITT G4, others LZW), keeping resolutions.
std::string EncodeTiff(const TDibGraphic& aGraphic);

class TImageScrollBox {
 public:
  TImageScrollBox();
  ~TImageScrollBox();
  TImageScrollBox(const TImageScrollBox&) = delete;
  TImageScrollBox& operator=(const TImageScrollBox&) = delete;

  // Loads every page of a TIFF file as a frame; aImageNo 0 = all frames. The first frame
  // becomes current.
  void LoadFromFile(const std::string& aFileName, int aImageNo = 0);
  // Loads from memory; aExtension "tif" (the only format read from streams).
  void LoadFromStream(std::string_view aData, std::string_view aExtension = "tif");
  // Replaces the content by one frame.
  void SetSingleFrame(TDibGraphic aGraphic);

  int FrameCount() const;
  int CurrentFrame() const;  // from 1
  void SetCurrentFrame(int aFrameNo);
  // Raises "Frame %d does not exist" outside 1..FrameCount.
  TDibGraphic& GetFrame(int aFrameNo);
  // The current frame.
  TDibGraphic& Graphic();

  // Current frame as a single-page TIFF.
  std::string SaveToStream() const;
  // Adds the current frame to a multi-page TIFF held in aStream (which may be empty).
  void AppendToStream(std::string& aStream) const;
  // Writes the current frame; the format follows the extension (".tif"/".tiff" only).
  void SaveToFile(const std::string& aFileName) const;

 private:
  std::vector<TDibGraphic> FFrames;
  int FCurrent = 0;  // index into FFrames
};
