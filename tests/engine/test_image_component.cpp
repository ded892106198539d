// The image layer on real TIFF files: every flavour written here with libtiff directly (an
// independent writer), decoded by the layer and compared pixel by pixel with the page drawn
// in code; conversions, transforms, writing and appending; damaged and hostile files.

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image_component.h"

namespace fs = std::filesystem;

namespace {

// ---- The reference page: black = true --------------------------------------------------------

struct TPage {
  // W and H give the page size. Black holds W*H flags in row-major order, and a nonzero flag means
  // black. At and Set have no bounds check, so callers must keep x in 0..W-1 and y in 0..H-1. The
  // index is widened to size_t before the multiply.
  int W = 0, H = 0;
  std::vector<char> Black;
  bool At(int x, int y) const { return Black[static_cast<size_t>(y) * W + x]; }
  void Set(int x, int y, bool b = true) { Black[static_cast<size_t>(y) * W + x] = b; }
  // Both corners are inclusive, so Rect(8, 8, 39, 39) fills a 32 x 32 square.
  void Rect(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) Set(x, y);
  }
};

// Odd sizes on purpose: rows end inside a byte and inside a 32-bit word.
TPage DrawPage(bool aFineDetail = true) {
  TPage p;
  // 211 bits is 26 whole bytes plus 3 bits, and 6 whole 32-bit words plus 19 bits. Every packed
  // row therefore ends part-way through its last byte and its last word.
  p.W = 211;
  p.H = 149;
  p.Black.assign(static_cast<size_t>(p.W) * p.H, 0);
  p.Rect(8, 8, 39, 39);      // a reference mark
  p.Rect(170, 8, 201, 39);   // another
  p.Rect(60, 60, 150, 75);   // a bar
  // Column 210 and row 148 are the last ones, so this bar tests both the final partial byte of
  // each row and the final row.
  p.Rect(0, 140, 210, 148);  // along the bottom edge, touching the last column
  // This detail is left out for lossy flavours, whose blurring would spoil single pixels and
  // one-pixel lines.
  if (aFineDetail) {
    // i runs over 0..99, so x runs over 50..149 and y over 90..123 (i/3 reaches 33 at i = 99).
    // Each row of the line gets three pixels.
    for (int i = 0; i < 100; ++i) p.Set(50 + i, 90 + i / 3);  // a thin slanted line
    p.Set(5, 100);
    p.Set(205, 3);
    // (210, 0) is the top-right corner, which is the last used bit of the first row.
    p.Set(210, 0);
    // Twenty pixels at x = 100, 102, …, 138, each with a white gap, so one-pixel runs must survive
    // decoding.
    for (int x = 100; x < 140; x += 2) p.Set(x, 120);  // alternating pixels
  }
  return p;
}

// Only black pixels are set. The white of the result comes from the graphic as CreateBlackWhite
// makes it.
TDibGraphic ToGraphic(const TPage& aPage, int aDpi = 200) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(aPage.W, aPage.H, aDpi);
  for (int y = 0; y < aPage.H; ++y)
    for (int x = 0; x < aPage.W; ++x)
      if (aPage.At(x, y)) g.SetBlack(x, y, true);
  return g;
}

// Pixels that differ between a 1-bit graphic and the page (a size mismatch fails the test).
long Mismatches(const TDibGraphic& aGraphic, const TPage& aPage) {
  EXPECT_EQ(aGraphic.Width(), aPage.W);
  EXPECT_EQ(aGraphic.Height(), aPage.H);
  if (aGraphic.Width() != aPage.W || aGraphic.Height() != aPage.H) return -1;
  // In a 1-bit graphic, palette index 0 is black. The comparison of two booleans counts each pixel
  // where the graphic and the page disagree. The -1 above only marks the size case; that failure
  // is already recorded by the EXPECT_EQ calls.
  long n = 0;
  for (int y = 0; y < aPage.H; ++y)
    for (int x = 0; x < aPage.W; ++x) n += (aGraphic.GetPaletteIndex(x, y) == 0) != aPage.At(x, y);
  return n;
}

// ---- libtiff writer for the fixtures ----------------------------------------------------------

struct TFlavour {
  // Bps is bits per sample and Spp is samples per pixel. Expected is the format the layer must
  // report after loading. Lossy makes the comparison tolerant and leaves the fine detail off the
  // page. Extra can set further tags after the common ones and before any rows are written.
  const char* Name;
  int Bps, Spp, Photometric, Compression;
  TImageFormat Expected;
  bool Lossy = false;
  std::function<void(TIFF*)> Extra = nullptr;
  // palette for PHOTOMETRIC_PALETTE: entries (r,g,b) 0..255; BlackIndex, WhiteIndex into it
  int BlackIndex = 0, WhiteIndex = 1;
};

std::vector<unsigned char> PackRow(const TPage& aPage, int aY, const TFlavour& f) {
  std::vector<unsigned char> row;
  // The three-sample branch always writes 8-bit samples: 0 for black and 255 for white in each
  // channel. It ignores Bps.
  if (f.Spp == 3) {
    for (int x = 0; x < aPage.W; ++x)
      for (int c = 0; c < 3; ++c) row.push_back(aPage.At(x, aY) ? 0 : 255);
    return row;
  }
  // Rows are packed most significant bit first, with zero padding at the end. At 1 bit the 211
  // pixels need 27 bytes; at 4 bits they need (844 + 7) / 8 = 106 bytes.
  row.assign((static_cast<size_t>(aPage.W) * f.Bps + 7) / 8, 0);
  const int maxv = (1 << f.Bps) - 1;
  for (int x = 0; x < aPage.W; ++x) {
    const bool black = aPage.At(x, aY);
    int v;
    switch (f.Photometric) {
      case PHOTOMETRIC_MINISWHITE: v = black ? maxv : 0; break;
      case PHOTOMETRIC_MINISBLACK: v = black ? 0 : maxv; break;
      // For palette images the value is an index into the colormap that WriteFlavourPage builds.
      default: v = black ? f.BlackIndex : f.WhiteIndex; break;
    }
    const int bit = x * f.Bps;
    // The shift places pixel x at bit x*Bps, counted from the top of the byte. At Bps = 4 and x =
    // 3, bit = 12, so the value goes into byte 1 with shift 0, the low nibble. At Bps = 1 and x =
    // 10 it goes into byte 1 with shift 5.
    row[bit / 8] |= static_cast<unsigned char>(v << (8 - f.Bps - bit % 8));
  }
  return row;
}

// Each call writes one complete directory, so calling it repeatedly on one handle appends pages in
// order. An ASSERT failure here ends only this helper.
void WriteFlavourPage(TIFF* t, const TPage& aPage, const TFlavour& f, int aDpi = 200) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, aPage.W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, aPage.H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.Bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.Spp);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.Photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, f.Compression);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(aDpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(aDpi));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<std::uint16_t> r, g, b;
  if (f.Photometric == PHOTOMETRIC_PALETTE) {
    // The colormap needs 2^Bps entries of 16-bit values. Multiplying by 257 maps 0..255 onto
    // 0..65535; for example, entry 1 gets red 37*257 = 9509.
    const int n = 1 << f.Bps;
    for (int i = 0; i < n; ++i) {  // a busy palette; only two entries are used
      r.push_back(static_cast<std::uint16_t>(((i * 37) % 256) * 257));
      g.push_back(static_cast<std::uint16_t>(((i * 91) % 256) * 257));
      b.push_back(static_cast<std::uint16_t>(((i * 53) % 256) * 257));
    }
    // The chosen black and white entries overwrite the busy values. This is why the two index
    // fields must be below 2^Bps.
    r[f.BlackIndex] = g[f.BlackIndex] = b[f.BlackIndex] = 0;
    r[f.WhiteIndex] = g[f.WhiteIndex] = b[f.WhiteIndex] = 65535;
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // Extra runs after the common tags and before ROWSPERSTRIP and the data.
  if (f.Extra) f.Extra(t);
  const bool fax = f.Compression == COMPRESSION_CCITTFAX3 || f.Compression == COMPRESSION_CCITTFAX4;
  // Fax-compressed pages get one strip of all H rows. Every other flavour gets 16-row strips,
  // which for 149 rows means nine full strips and one of 5 rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, fax ? aPage.H : 16);  // several strips where allowed
  for (int y = 0; y < aPage.H; ++y) {
    auto row = PackRow(aPage, y, f);
    // TIFFWriteScanline returns -1 on failure.
    ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0) << f.Name;
  }
  ASSERT_TRUE(TIFFWriteDirectory(t)) << f.Name;
}

void WriteFlavourFile(const fs::path& aPath, const std::vector<TFlavour>& aPages, const TPage& aPage) {
  // One handle is used for all pages, so the order of aPages becomes the page order in the file.
  TIFF* t = TIFFOpen(aPath.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const auto& f : aPages) WriteFlavourPage(t, aPage, f);
  TIFFClose(t);
}

const std::vector<TFlavour>& Flavours() {
  // Tests pick entries by position: 6 is bw_g4, 8 is bw_minisblack_g4, 12 is gray_none and 13 is
  // gray_lzw. Inserting or reordering entries shifts those picks. In rgb_jpeg_ycbcr, the
  // JPEGCOLORMODE_RGB setting lets libtiff take the RGB rows from PackRow while storing YCbCr.
  static const std::vector<TFlavour> list = {
      {"bw_none", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, ifBlackWhite},
      {"bw_packbits", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, ifBlackWhite},
      {"bw_lzw", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, ifBlackWhite},
      {"bw_deflate", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE, ifBlackWhite},
      {"bw_g3_1d", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, ifBlackWhite},
      {"bw_g3_2d", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, ifBlackWhite, false,
       [](TIFF* t) { TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING); }},
      {"bw_g4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, ifBlackWhite},
      {"bw_minisblack_none", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ifBlackWhite},
      {"bw_minisblack_g4", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, ifBlackWhite},
      {"bw_minisblack_g3", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX3, ifBlackWhite},
      {"bw_palette_black0", 1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, ifBlackWhite, false, nullptr, 0, 1},
      {"bw_palette_black1", 1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, ifBlackWhite, false, nullptr, 1, 0},
      {"gray_none", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ifGray256},
      {"gray_lzw", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, ifGray256},
      {"gray_deflate", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, ifGray256},
      {"gray_packbits", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, ifGray256},
      {"gray_miniswhite", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, ifGray256},
      {"gray4_none", 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, ifGray16},
      {"gray_jpeg", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, ifGray256, true},
      {"rgb_none", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, ifTrueColor},
      {"rgb_lzw", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, ifTrueColor},
      {"rgb_deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, ifTrueColor},
      {"rgb_jpeg_ycbcr", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, ifTrueColor, true,
       [](TIFF* t) { TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); }},
      {"palette8_lzw", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, ifColor256, false, nullptr, 3, 200},
      {"palette8_none", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, ifColor256, false, nullptr, 77, 5},
      {"palette4_packbits", 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, ifColor16, false, nullptr, 5, 9},
  };
  return list;
}

std::string ReadAll(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  // A file that cannot be opened yields an empty string, because both iterators then compare equal
  // at once.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& aPath, std::string_view aData) {
  std::ofstream out(aPath, std::ios::binary);
  out.write(aData.data(), static_cast<std::streamsize>(aData.size()));
}

// A hand-made little-endian TIFF: header, one directory at offset 8, then uncompressed 8-bit
// grey data of the declared size (or aDataBytes of it). For hostile headers.
std::string HandMadeTiff(std::uint32_t aWidth, std::uint32_t aHeight, std::uint32_t aDataBytes,
                         std::uint32_t aNextIfd = 0) {
  // This is the little-endian magic, and the next four bytes point to the directory at offset 8.
  // The data then starts at 8 + 2 + 9*12 + 4 = 122.
  std::string s = std::string("II*\0", 4);
  auto u16 = [&](std::uint16_t v) { s.push_back(static_cast<char>(v & 0xff)); s.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
  u32(8);
  const std::uint16_t entries = 9;
  const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  u16(entries);
  // Every entry has count 1 with its value inline. Writing a SHORT as a u32 works because in
  // little-endian order its two bytes come first. The tags are emitted in ascending order.
  auto tag = [&](std::uint16_t t, std::uint16_t type, std::uint32_t v) { u16(t); u16(type); u32(1); u32(v); };
  tag(256, 4, aWidth);                         // ImageWidth
  tag(257, 4, aHeight);                        // ImageLength
  tag(258, 3, 8);                              // BitsPerSample
  tag(259, 3, 1);                              // no compression
  tag(262, 3, 1);                              // min-is-black
  tag(273, 4, dataOffset);                     // StripOffsets
  tag(277, 3, 1);                              // SamplesPerPixel
  tag(278, 4, aHeight);                        // RowsPerStrip
  // The byte count always claims W*H bytes, while only aDataBytes bytes follow. For 100 x 100 with
  // 5000 bytes, the strip is 5000 bytes short.
  tag(279, 4, aWidth * aHeight);               // StripByteCounts
  // A nonzero aNextIfd links a further directory. A value of 8 points back at this same directory.
  u32(aNextIfd);
  s.append(aDataBytes, '\x80');
  return s;
}

// Many directories of large 1-bit G4 pages that all share one small strip: tiny on disk,
// gigabytes once decoded.
std::string ManyLargePagesTiff(int aPages, std::uint32_t aSide) {
  // The layout is the 8-byte header, a 16-byte zero strip at offsets 8..23, and then the
  // directories from offset 24. Each directory takes 122 bytes.
  std::string s = std::string("II*\0", 4);
  auto u16 = [&](std::uint16_t v) { s.push_back(static_cast<char>(v & 0xff)); s.push_back(static_cast<char>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
  const std::uint16_t entries = 9;
  const std::uint32_t ifdSize = 2 + entries * 12 + 4;
  const std::uint32_t strip = 8;
  u32(strip + 16);  // first directory right after the strip
  s.append(16, '\0');
  auto tag = [&](std::uint16_t t, std::uint16_t type, std::uint32_t v) { u16(t); u16(type); u32(1); u32(v); };
  for (int p = 0; p < aPages; ++p) {
    // At this point s.size() is this directory's own offset, so adding ifdSize gives the start of
    // the next one. The last page writes 0 to end the chain.
    const std::uint32_t next = p + 1 < aPages ? static_cast<std::uint32_t>(s.size()) + ifdSize : 0;
    u16(entries);
    tag(256, 4, aSide);
    tag(257, 4, aSide);
    tag(258, 3, 1);
    tag(259, 3, 4);  // CCITT G4
    tag(262, 3, 0);
    // Every page points at the same 16-byte strip, so the file stays small whatever the page
    // count. At one bit per pixel, 400 pages of 10000 x 10000 need at least 12.5 million bytes
    // each, which is 5e9 bytes in total.
    tag(273, 4, strip);
    tag(277, 3, 1);
    tag(278, 4, aSide);
    tag(279, 4, 16);
    u32(next);
  }
  return s;
}

// Runs aBody with stderr sent to a file and returns what was written there.
std::string CapturedStderr(const fs::path& aFile, const std::function<void()>& aBody) {
  // Buffered output is flushed before the swap so it reaches the old target. dup keeps the
  // original descriptor 2, dup2 aims it at the file, and the second flush and the restore put it
  // back before the file is read.
  std::fflush(stderr);
  const int saved = dup(2);
  FILE* f = std::fopen(aFile.c_str(), "w");
  dup2(fileno(f), 2);
  aBody();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(f);
  return ReadAll(aFile);
}

class ImageComponentTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. Each test gets
  // its own fresh folder, and TearDown deletes it with everything inside.
  void SetUp() override {
    char tmpl[] = "/tmp/quorvex-image-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

// Only EImageError is caught; any other exception still fails the test. The "(no error)" text
// makes a missing throw show up in the compared message.
std::string ErrorOf(const std::function<void()>& aBody) {
  try {
    aBody();
  } catch (const EImageError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- Reading every flavour -------------------------------------------------------------------

TEST_F(ImageComponentTest, EveryTiffFlavourDecodesToTheSamePixels) {
  for (const auto& f : Flavours()) {
    SCOPED_TRACE(f.Name);
    // Lossy flavours get the page without fine detail, matching the looser check below.
    const TPage page = DrawPage(!f.Lossy);
    const fs::path path = Dir / (std::string(f.Name) + ".tif");
    WriteFlavourFile(path, {f}, page);
    TImageScrollBox box;
    box.LoadFromFile(path.string());
    ASSERT_EQ(box.FrameCount(), 1);
    TDibGraphic& g = box.Graphic();
    EXPECT_EQ(g.ImageFormat(), f.Expected);
    EXPECT_EQ(g.XDotsPerInch(), 200);
    EXPECT_EQ(g.YDotsPerInch(), 200);
    // The conversion happens in place, so formats already at one bit go through it too.
    ConvertToBlackWhite(g);
    ASSERT_EQ(g.ImageFormat(), ifBlackWhite);
    const long bad = Mismatches(g, page);
    if (f.Lossy)
      EXPECT_LE(bad, page.W * page.H / 200) << "JPEG may move a few edge pixels only";
    else
      EXPECT_EQ(bad, 0);
  }
}

TEST_F(ImageComponentTest, MultiPageFileGivesFramesNumberedFromOne) {
  // The pages come from positions 6, 13 and 8 of the list.
  const TPage page = DrawPage();
  const auto& all = Flavours();
  // Three pages of different kinds: G4 min-is-white, grey LZW, min-is-black G4.
  std::vector<TFlavour> pages = {all[6], all[13], all[8]};
  const fs::path path = Dir / "three.tif";
  WriteFlavourFile(path, pages, page);

  TImageScrollBox box;
  box.LoadFromFile(path.string());
  ASSERT_EQ(box.FrameCount(), 3);
  EXPECT_EQ(box.CurrentFrame(), 1);
  EXPECT_EQ(box.GetFrame(1).ImageFormat(), ifBlackWhite);
  EXPECT_EQ(box.GetFrame(2).ImageFormat(), ifGray256);
  EXPECT_EQ(box.GetFrame(3).ImageFormat(), ifBlackWhite);
  // Frame 3 is already one bit, so it is compared without conversion.
  EXPECT_EQ(Mismatches(box.GetFrame(3), page), 0);
  box.SetCurrentFrame(2);
  EXPECT_EQ(box.CurrentFrame(), 2);
  // Graphic() returns the current frame object itself, not a copy.
  EXPECT_EQ(&box.Graphic(), &box.GetFrame(2));

  // These cover below the first frame, one past the last, and a negative number. Each must throw
  // the same message and leave the box usable.
  for (int bad : {0, 4, -1}) {
    EXPECT_EQ(ErrorOf([&] { box.GetFrame(bad); }), "Frame " + std::to_string(bad) + " does not exist");
    EXPECT_EQ(ErrorOf([&] { box.SetCurrentFrame(bad); }), "Frame " + std::to_string(bad) + " does not exist");
  }

  TImageScrollBox second;
  // The second argument loads only that page, so the box holds a single frame.
  second.LoadFromFile(path.string(), 2);
  ASSERT_EQ(second.FrameCount(), 1);
  EXPECT_EQ(second.Graphic().ImageFormat(), ifGray256);
  // find is used because the message may carry more than the fixed text, such as the path.
  EXPECT_NE(ErrorOf([&] { second.LoadFromFile(path.string(), 4); }).find("Frame 4 does not exist"),
            std::string::npos);
}

// ---- Conversion to black and white -----------------------------------------------------------

TEST(ImageConversion, EveryPixelBecomesTheNearerOfBlackOrWhite) {
  // grey level -> black?
  const std::vector<std::pair<int, bool>> grey = {{0, true}, {127, true}, {128, false}, {255, false}};
  // The four values straddle the threshold: 127 must turn black and 128 white.
  Pix* g8 = pixCreate(static_cast<int>(grey.size()), 1, 8);
  for (size_t i = 0; i < grey.size(); ++i) pixSetPixel(g8, static_cast<int>(i), 0, grey[i].first);
  TDibGraphic gray(g8);
  ConvertToBlackWhite(gray);
  ASSERT_EQ(gray.ImageFormat(), ifBlackWhite);
  for (size_t i = 0; i < grey.size(); ++i)
    EXPECT_EQ(gray.GetPaletteIndex(static_cast<int>(i), 0), grey[i].second ? 0 : 1) << "grey " << grey[i].first;

  // 4-bit grey: 7 is 119 of 255 (black), 8 is 136 (white).
  Pix* g4 = pixCreate(2, 1, 4);
  // Four-bit levels scale by 17 to 0..255, which puts 7 and 8 on either side of the threshold.
  pixSetPixel(g4, 0, 0, 7);
  pixSetPixel(g4, 1, 0, 8);
  TDibGraphic gray16(g4);
  EXPECT_EQ(gray16.ImageFormat(), ifGray16);
  ConvertToBlackWhite(gray16);
  EXPECT_EQ(gray16.GetPaletteIndex(0, 0), 0);
  EXPECT_EQ(gray16.GetPaletteIndex(1, 0), 1);

  // RGB by luminance, without dithering: pure red and blue are dark, pure green is light.
  struct TRgb { int R, G, B; bool Black; };
  // The last entry sits near the threshold: with the common 0.299/0.587/0.114 weights it comes to
  // about 132. Using the plain average of 123 instead would turn it black.
  const std::vector<TRgb> rgb = {{255, 0, 0, true},      {0, 255, 0, false},     {0, 0, 255, true},
                                 {127, 127, 127, true},  {128, 128, 128, false}, {255, 255, 255, false},
                                 {0, 0, 0, true},        {255, 255, 0, false},   {100, 150, 120, false}};
  // Three identical rows show that the result does not depend on the row, which a dithering
  // conversion could not promise.
  Pix* c = pixCreate(static_cast<int>(rgb.size()), 3, 32);
  for (size_t i = 0; i < rgb.size(); ++i)
    for (int y = 0; y < 3; ++y) {
      l_uint32 v = 0;
      composeRGBPixel(rgb[i].R, rgb[i].G, rgb[i].B, &v);
      pixSetPixel(c, static_cast<int>(i), y, v);
    }
  // Different X and Y resolutions show that conversion keeps both and does not swap them.
  pixSetResolution(c, 300, 150);
  TDibGraphic color(c);
  ConvertToBlackWhite(color);
  EXPECT_EQ(color.XDotsPerInch(), 300);
  EXPECT_EQ(color.YDotsPerInch(), 150);
  for (size_t i = 0; i < rgb.size(); ++i)
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(color.GetPaletteIndex(static_cast<int>(i), y), rgb[i].Black ? 0 : 1)
          << rgb[i].R << "," << rgb[i].G << "," << rgb[i].B;

  // A colormapped image goes through its colormap.
  Pix* p = pixCreate(3, 1, 8);
  PIXCMAP* cmap = pixcmapCreate(8);
  pixcmapAddColor(cmap, 250, 250, 250);  // 0: light
  pixcmapAddColor(cmap, 10, 20, 30);     // 1: dark
  pixcmapAddColor(cmap, 255, 0, 0);      // 2: red, dark
  pixSetColormap(p, cmap);
  // Each pixel holds its own colormap index, so the light, dark and red entries each appear once.
  for (int i = 0; i < 3; ++i) pixSetPixel(p, i, 0, i);
  TDibGraphic pal(p);
  EXPECT_EQ(pal.ImageFormat(), ifColor256);
  ConvertToBlackWhite(pal);
  EXPECT_EQ(pal.GetPaletteIndex(0, 0), 1);
  EXPECT_EQ(pal.GetPaletteIndex(1, 0), 0);
  EXPECT_EQ(pal.GetPaletteIndex(2, 0), 0);
}

TEST(ImageView, BitViewAndPaletteIndexAgree) {
  const TPage page = DrawPage();
  TDibGraphic g = ToGraphic(page);
  const TBitView v = g.BitView();
  ASSERT_EQ(v.Width, page.W);
  ASSERT_EQ(v.Height, page.H);
  // ASSERT stops at the first disagreement instead of reporting thousands of pixels.
  for (int y = 0; y < page.H; ++y)
    for (int x = 0; x < page.W; ++x) {
      ASSERT_EQ(v.IsBlack(x, y), page.At(x, y));
      ASSERT_EQ(v.GetPaletteIndex(x, y), g.GetPaletteIndex(x, y));
    }
  // Assign is a deep copy.
  TDibGraphic copy;
  copy.Assign(g);
  // Flipping one pixel in the copy must leave the original as drawn.
  copy.SetBlack(100, 100, !page.At(100, 100));
  EXPECT_EQ(g.GetPaletteIndex(100, 100), page.At(100, 100) ? 0 : 1);
  EXPECT_NE(copy.GetPaletteIndex(100, 100), g.GetPaletteIndex(100, 100));

  // An 8-bit image has no bit view or palette index here; both calls must throw.
  Pix* grey = pixCreate(4, 4, 8);
  TDibGraphic notBw(grey);
  EXPECT_THROW(notBw.BitView(), EImageError);
  EXPECT_THROW(notBw.GetPaletteIndex(0, 0), EImageError);
}

// ---- Resize, crop, rotate, despeckle ---------------------------------------------------------

TEST(ImageTransforms, ResizeSamplesToTheExactSize) {
  // Left half black: any exact size keeps a clean split without grey or smeared pixels.
  TDibGraphic g = TDibGraphic::CreateBlackWhite(300, 200, 300);
  // FillRect takes x1, x2, y1, y2, inclusive, unlike TPage::Rect, which takes x1, y1, x2, y2. This
  // call fills x 0..149 over every row.
  g.FillRect(0, 149, 0, 199, true);
  // The scale is 2/3: 300 dpi becomes 200, 200 rows become 133, and the split at column 150 moves
  // to 100.
  ResizeTo(g, 200, 133, false);
  ASSERT_EQ(g.Width(), 200);
  ASSERT_EQ(g.Height(), 133);
  EXPECT_EQ(g.ImageFormat(), ifBlackWhite);
  EXPECT_EQ(g.XDotsPerInch(), 200);  // the resolution follows the scale
  for (int x = 0; x < 200; ++x) EXPECT_EQ(g.GetPaletteIndex(x, 66), x < 100 ? 0 : 1) << x;

  // Grey checkerboard: sampling keeps only values that were there, and aBlackWhite gives 1 bit.
  Pix* p = pixCreate(64, 64, 8);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) pixSetPixel(p, x, y, ((x / 4 + y / 4) % 2) ? 255 : 0);
  TDibGraphic grey(p);
  TDibGraphic greyCopy(grey);
  // 64 to 37 and 64 to 23 are uneven ratios, so source cells map to varying output widths.
  ResizeTo(greyCopy, 37, 23, false);
  EXPECT_EQ(greyCopy.ImageFormat(), ifGray256);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      l_uint32 v = 0;
      pixGetPixel(greyCopy.Handle(), x, y, &v);
      ASSERT_TRUE(v == 0 || v == 255) << v;
    }
  // Upscaling with aBlackWhite set must both reach the exact size and drop to one bit.
  ResizeTo(grey, 1700, 2200, true);
  EXPECT_EQ(grey.ImageFormat(), ifBlackWhite);
  EXPECT_EQ(grey.Width(), 1700);
  EXPECT_EQ(grey.Height(), 2200);
  EXPECT_THROW(ResizeTo(grey, 0, 10, true), EImageError);
  // 20000 x 20000 is 400 million pixels, which must be refused rather than allocated.
  EXPECT_THROW(ResizeTo(grey, 20000, 20000, true), EImageError);
}

TEST(ImageTransforms, CropCutsAndNegativeCutsAddWhite) {
  const TPage page = DrawPage();
  struct TCase { int L, T, R, B; };
  // The four values cut from the left, top, right and bottom. The case 8, 8, 10, 9 gives 193 x
  // 132. The case -5, -3, 7, -2 adds 5 white columns on the left and takes 7 from the right,
  // giving 209 x 154. All -20 gives a 251 x 189 white frame around the page.
  for (const TCase c : {TCase{8, 8, 10, 9}, TCase{0, 0, 0, 0}, TCase{-5, -3, 7, -2}, TCase{-20, -20, -20, -20}}) {
    SCOPED_TRACE(::testing::Message() << c.L << " " << c.T << " " << c.R << " " << c.B);
    TDibGraphic g = ToGraphic(page);
    Crop(g, c.L, c.T, c.R, c.B);
    ASSERT_EQ(g.Width(), page.W - c.L - c.R);
    ASSERT_EQ(g.Height(), page.H - c.T - c.B);
    EXPECT_EQ(g.XDotsPerInch(), 200);
    for (int y = 0; y < g.Height(); ++y)
      for (int x = 0; x < g.Width(); ++x) {
        // An output pixel maps back to source x + L, y + T, and anything outside the page must be
        // white.
        const int sx = x + c.L, sy = y + c.T;
        const bool inside = sx >= 0 && sy >= 0 && sx < page.W && sy < page.H;
        ASSERT_EQ(g.GetPaletteIndex(x, y) == 0, inside && page.At(sx, sy)) << x << "," << y;
      }
  }
  // A grey page gets a white grey margin.
  TDibGraphic grey(pixCreate(10, 10, 8));  // all 0 = black
  Crop(grey, -2, 0, 0, 0);
  l_uint32 v = 0;
  pixGetPixel(grey.Handle(), 0, 5, &v);
  EXPECT_EQ(v, 255u);
  pixGetPixel(grey.Handle(), 2, 5, &v);
  EXPECT_EQ(v, 0u);

  TDibGraphic g = ToGraphic(page);
  // 150 + 61 = 211 removes the full width.
  EXPECT_THROW(Crop(g, 150, 0, 61, 0), EImageError);
  // With these values the new width computation would overflow int, and the call must throw
  // instead.
  EXPECT_THROW(Crop(g, INT_MIN, 0, INT_MAX, 0), EImageError);
  // The failed crops must leave the graphic at its old size.
  EXPECT_EQ(g.Width(), page.W);
}

TEST(ImageTransforms, RotateTurnsClockwiseAndSwapsResolutions) {
  TDibGraphic src = TDibGraphic::CreateBlackWhite(30, 20, 200);
  src.SetYDotsPerInch(100);
  src.SetBlack(2, 1, true);  // near the top-left corner
  struct TCase { int Angle, W, H, X, Y, XDpi, YDpi; };
  // Turning 90° clockwise maps (x, y) to (H-1-y, x), so (2, 1) in 30 x 20 goes to (18, 2). At 180°
  // it maps to (W-1-x, H-1-y) = (27, 18). At 270° it maps to (y, W-1-x) = (1, 27), and -90 must
  // equal 270. The resolutions swap only at quarter turns.
  for (const TCase c : {TCase{90, 20, 30, 18, 2, 100, 200}, TCase{180, 30, 20, 27, 18, 200, 100},
                        TCase{270, 20, 30, 1, 27, 100, 200}, TCase{-90, 20, 30, 1, 27, 100, 200}}) {
    SCOPED_TRACE(c.Angle);
    TDibGraphic g(src);
    Rotate(g, c.Angle);
    ASSERT_EQ(g.Width(), c.W);
    ASSERT_EQ(g.Height(), c.H);
    EXPECT_EQ(g.GetPaletteIndex(c.X, c.Y), 0);
    EXPECT_EQ(g.XDotsPerInch(), c.XDpi);
    EXPECT_EQ(g.YDotsPerInch(), c.YDpi);
    int black = 0;
    for (int y = 0; y < g.Height(); ++y)
      for (int x = 0; x < g.Width(); ++x) black += g.GetPaletteIndex(x, y) == 0;
    // Exactly one black pixel shows that nothing was smeared or doubled.
    EXPECT_EQ(black, 1);
  }
  TDibGraphic g(src);
  // Only multiples of 90 are accepted.
  EXPECT_THROW(Rotate(g, 45), EImageError);
}

TEST(ImageTransforms, DespeckleRemovesIsolatedSpecksOnly) {
  TDibGraphic g = TDibGraphic::CreateBlackWhite(100, 100);
  g.SetBlack(5, 5, true);                  // one pixel: goes
  // This fills x 20..22 and y 5..7, so (21, 6) below is its centre. The 3 x 3 square goes while
  // the 4 x 4 one stays, which marks the size limit.
  g.FillRect(20, 22, 5, 7, true);          // 3 x 3: goes
  g.SetBlack(30, 5, true);                 // diagonal pair, 8-connected: goes
  g.SetBlack(31, 6, true);
  g.FillRect(40, 43, 5, 8, true);          // 4 x 4: stays
  g.FillRect(50, 50, 5, 14, true);         // 1 x 10 line: stays
  g.FillRect(60, 79, 30, 49, true);        // block with a pinhole and a speck touching it
  g.SetBlack(70, 40, false);               // pinhole: filled
  g.SetBlack(80, 35, true);                // touches the block: stays
  Despeckle(g);
  auto black = [&](int x, int y) { return g.GetPaletteIndex(x, y) == 0; };
  EXPECT_FALSE(black(5, 5));
  EXPECT_FALSE(black(21, 6));
  EXPECT_FALSE(black(30, 5));
  EXPECT_FALSE(black(31, 6));
  EXPECT_TRUE(black(40, 5));
  EXPECT_TRUE(black(43, 8));
  EXPECT_TRUE(black(50, 14));
  EXPECT_TRUE(black(70, 40));
  EXPECT_TRUE(black(80, 35));
  // The far corner checks that despeckling added no black anywhere else.
  EXPECT_FALSE(black(99, 99));

  TDibGraphic grey(pixCreate(4, 4, 8));
  EXPECT_THROW(Despeckle(grey), EImageError);
}

// ---- Writing and appending -------------------------------------------------------------------

struct TTiffFacts {
  // Values stay zero when the file cannot be opened or a tag is absent. Apart from Pages, every
  // field describes the first directory only.
  int Pages = 0;
  std::uint16_t Compression = 0, Photometric = 0, Bps = 0;
  float XRes = 0, YRes = 0;
};

TTiffFacts FactsOf(const fs::path& aPath) {
  TTiffFacts f;
  TIFF* t = TIFFOpen(aPath.c_str(), "r");
  if (!t) return f;
  // TIFFNumberOfDirectories walks the whole chain, so this counts every page.
  f.Pages = TIFFNumberOfDirectories(t);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &f.Compression);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.Photometric);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.Bps);
  // libtiff returns resolutions as float, so the fields must be float and not double.
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &f.XRes);
  TIFFGetField(t, TIFFTAG_YRESOLUTION, &f.YRes);
  TIFFClose(t);
  return f;
}

TEST_F(ImageComponentTest, BlackWhiteIsSavedAsG4WithItsResolutions) {
  const TPage page = DrawPage();
  TImageScrollBox box;
  // The two resolutions differ so a swap on write would show up.
  TDibGraphic g = ToGraphic(page, 300);
  g.SetYDotsPerInch(150);
  box.SetSingleFrame(std::move(g));
  // The upper-case extension must be recognised as TIFF.
  const fs::path path = Dir / "page.TIF";
  box.SaveToFile(path.string());

  const TTiffFacts f = FactsOf(path);  // read by libtiff itself
  EXPECT_EQ(f.Pages, 1);
  EXPECT_EQ(f.Compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(f.Photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(f.XRes, 300.0f);
  EXPECT_EQ(f.YRes, 150.0f);

  TImageScrollBox back;
  back.LoadFromFile(path.string());
  EXPECT_EQ(back.Graphic().XDotsPerInch(), 300);
  EXPECT_EQ(back.Graphic().YDotsPerInch(), 150);
  EXPECT_EQ(Mismatches(back.Graphic(), page), 0);
  // Saving to memory must give the same bytes as saving to a file.
  EXPECT_EQ(box.SaveToStream(), ReadAll(path));
  // With a umask of 022, a new file is expected to get 0644.
  const mode_t mask = umask(022);  // written like any new file, not with a temporary's 0600
  box.SaveToFile(path.string());
  umask(mask);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1) << "no temporary left";

  // Both failures must name the file: one for an extension that is not TIFF, one for a folder that
  // does not exist.
  EXPECT_NE(ErrorOf([&] { box.SaveToFile((Dir / "page.png").string()); }).find("page.png"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { box.SaveToFile((Dir / "missing" / "x.tif").string()); }).find("x.tif"),
            std::string::npos);
}

TEST_F(ImageComponentTest, OtherFormatsAreSavedAsLzwAndReadBackUnchanged) {
  const TPage page = DrawPage();
  for (const auto& f : Flavours()) {
    // One-bit pages are saved as G4, which the test above covers. JPEG pages could not match pixel
    // for pixel, so both are skipped.
    if (f.Bps == 1 || f.Lossy) continue;
    SCOPED_TRACE(f.Name);
    const fs::path src = Dir / "src.tif";
    WriteFlavourFile(src, {f}, page);
    TImageScrollBox box;
    box.LoadFromFile(src.string());
    const fs::path out = Dir / "out.tiff";
    box.SaveToFile(out.string());
    const TTiffFacts facts = FactsOf(out);
    EXPECT_EQ(facts.Compression, COMPRESSION_LZW);
    EXPECT_EQ(facts.XRes, 200.0f);
    TImageScrollBox back;
    back.LoadFromFile(out.string());
    EXPECT_EQ(back.Graphic().ImageFormat(), box.Graphic().ImageFormat());
    l_int32 same = 0;
    // pixEqual writes 1 into same only when the pixels, and for mapped images the colormaps,
    // agree.
    pixEqual(back.Graphic().Handle(), box.Graphic().Handle(), &same);  // pixels and colormap
    EXPECT_TRUE(same);
  }
}

TEST_F(ImageComponentTest, AppendBuildsAMultiPageTiffInMemory) {
  const TPage page = DrawPage();
  std::string stream;
  TImageScrollBox box;
  for (int i = 0; i < 3; ++i) {
    // The pages use 200, 300 and 400 dpi, so each page's resolution shows which page it is.
    TDibGraphic g = ToGraphic(page, 200 + 100 * i);
    // This marks x from i*10 to i*10+4 and y from 100 to 104, at a different x on each page.
    g.FillRect(i * 10, i * 10 + 4, 100, 104, true);  // tells the pages apart
    box.SetSingleFrame(std::move(g));
    box.AppendToStream(stream);
  }
  // A grey page in the same file.
  TDibGraphic grey(pixCreate(50, 40, 8));
  // pixSetAll sets every bit, which on 8-bit grey gives 255 everywhere.
  pixSetAll(grey.Handle());
  box.SetSingleFrame(std::move(grey));
  box.AppendToStream(stream);

  const fs::path path = Dir / "multi.tif";
  WriteAll(path, stream);
  EXPECT_EQ(FactsOf(path).Pages, 4);

  TImageScrollBox back;
  // "tif" names the format of the bytes, since a stream has no file name to go by.
  back.LoadFromStream(stream, "tif");
  ASSERT_EQ(back.FrameCount(), 4);
  for (int i = 0; i < 3; ++i) {
    TDibGraphic& g = back.GetFrame(i + 1);
    EXPECT_EQ(g.XDotsPerInch(), 200 + 100 * i);
    TPage expected = page;
    expected.Rect(i * 10, 100, i * 10 + 4, 104);
    EXPECT_EQ(Mismatches(g, expected), 0) << "page " << i + 1;
  }
  EXPECT_EQ(back.GetFrame(4).ImageFormat(), ifGray256);
  EXPECT_EQ(back.GetFrame(4).Width(), 50);

  std::string notTiff = "hello";
  // The stream must be left as it was when appending fails.
  EXPECT_THROW(box.AppendToStream(notTiff), EImageError);
  EXPECT_EQ(notTiff, "hello");
  TImageScrollBox empty;
  // A box with no frame has nothing to append.
  EXPECT_THROW(empty.AppendToStream(stream), EImageError);
  // The bytes are TIFF but the named format is png, and that must throw.
  EXPECT_THROW(back.LoadFromStream(stream, "png"), EImageError);
}

// ---- Bad input -------------------------------------------------------------------------------

TEST_F(ImageComponentTest, BadFilesGiveAClearErrorNamingTheFileAndTheCause) {
  const TPage page = DrawPage();
  const fs::path good = Dir / "good.tif";
  WriteFlavourFile(good, {Flavours()[6]}, page);
  // g4 holds the bytes of a valid one-page bw_g4 file, and grey below holds a gray_none file. Both
  // are cut into pieces for the cases.
  const std::string g4 = ReadAll(good);
  const fs::path stripped = Dir / "stripped.tif";
  WriteFlavourFile(stripped, {Flavours()[12]}, page);  // uncompressed grey in 16-row strips
  const std::string grey = ReadAll(stripped);

  std::string threePages;
  {
    TImageScrollBox pages;
    pages.SetSingleFrame(ToGraphic(page));
    // The inner box is destroyed at the end of this block. Only the three-page stream is kept.
    for (int i = 0; i < 3; ++i) pages.AppendToStream(threePages);
  }

  struct TCase { const char* Name; std::string Data; const char* Cause; };
  // Each Data is written under Name, and the error for it must contain Cause. The "no pixels"
  // cases come from width or height 0. huge is 900 million pixels and wide is 400 million, both
  // over the limit named. short-data claims 10000 bytes but has only 5000. cut-third-page drops
  // the last 40 bytes.
  const std::vector<TCase> cases = {
      {"text.tif", "This is not an image\n", "not a TIFF file"},
      {"png.tif", std::string("\x89PNG\r\n\x1a\n0000000000000", 21), "not a TIFF file"},
      {"empty.tif", "", "empty"},
      {"header-only.tif", g4.substr(0, 8), "damaged or truncated"},
      {"cut-g4.tif", g4.substr(0, g4.size() / 2), "truncated"},
      {"cut-strips.tif", grey.substr(0, grey.size() / 2), "truncated"},
      {"zero.tif", HandMadeTiff(0, 0, 0), "no pixels"},
      {"zero-width.tif", HandMadeTiff(0, 100, 0), "no pixels"},
      {"one.tif", HandMadeTiff(1, 1, 1), "1 x 1"},
      {"huge.tif", HandMadeTiff(30000, 30000, 64), "100000000 pixels"},
      {"wide.tif", HandMadeTiff(4000000, 100, 64), "100000000 pixels"},
      {"short-data.tif", HandMadeTiff(100, 100, 5000), "truncated"},
      {"gigabytes.tif", ManyLargePagesTiff(400, 10000), "4096 MB"},
      {"cut-third-page.tif", threePages.substr(0, threePages.size() - 40), "page 3"},
  };
  TImageScrollBox box;
  // The box starts with a good page so the test can check that failed loads leave it intact.
  box.LoadFromFile(good.string());
  const std::string err = CapturedStderr(Dir / "stderr.txt", [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      const fs::path path = Dir / c.Name;
      WriteAll(path, c.Data);
      const std::string msg = ErrorOf([&] { box.LoadFromFile(path.string()); });
      EXPECT_NE(msg.find(path.string()), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.Cause), std::string::npos) << msg;
      // Loading from memory has no path, but it must give the same cause.
      const std::string streamMsg = ErrorOf([&] { box.LoadFromStream(c.Data); });
      EXPECT_NE(streamMsg.find(c.Cause), std::string::npos) << streamMsg;
    }
  });
  // All the loads above run while stderr is captured, so any codec output lands in err.
  EXPECT_EQ(err, "") << "the codecs must not write to stderr";
  // A failed load leaves the frames of the last good one.
  EXPECT_EQ(box.FrameCount(), 1);
  EXPECT_EQ(Mismatches(box.Graphic(), page), 0);

  // A directory chain that points back to itself ends there: one page, no endless load.
  const fs::path loop = Dir / "ifd-loop.tif";
  // The data matches the declared 100 x 100 size, so the single page is valid. Only the self-link
  // is at fault.
  WriteAll(loop, HandMadeTiff(100, 100, 10000, 8));
  box.LoadFromFile(loop.string());
  EXPECT_EQ(box.FrameCount(), 1);

  const std::string missing = ErrorOf([&] { box.LoadFromFile((Dir / "nope.tif").string()); });
  EXPECT_NE(missing.find("nope.tif"), std::string::npos);
  // The cause comes from the system's text for a missing file.
  EXPECT_NE(missing.find("No such file"), std::string::npos);
  // A folder path must be reported as such, not as a damaged file.
  EXPECT_NE(ErrorOf([&] { box.LoadFromFile(Dir.string()); }).find("it is a folder"), std::string::npos);
}

}  // namespace
