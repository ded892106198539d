#pragma once
// TIFF reading and writing for the image layer: libtiff over memory buffers for checking headers
// and for writing, Leptonica for decoding the pixels. Private to engine_image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image_component.h"

namespace quorvex::image_detail {

// Decoded pixels of all frames of one file together, and the largest file read. A G4 page of
// 100 million pixels takes a few hundred bytes in the file, so the per-image cap alone would
// let a small file with many such pages ask for many gigabytes.
inline constexpr std::uint64_t kMaxDecodedBytes = 4ull << 30;
inline constexpr std::uint64_t kMaxFileBytes = kMaxDecodedBytes;

// Sends the messages of Leptonica and libtiff away from stderr (a batch of odd files would
// flood it); the last error of the calling thread is kept for our own messages. Idempotent.
void QuietCodecMessages();
// The last Leptonica or libtiff error seen on this thread, or "" (and forgets it).
std::string TakeCodecError();

// Decodes the pages of a TIFF held in memory. aPageNo 0 = every page, otherwise that page only
// (from 1). Every page's header is checked before any pixels are allocated. Throws
// EImageError with the cause only (the caller adds which file).
std::vector<TDibGraphic> DecodeTiff(std::string_view aData, int aPageNo);

// Appends one page to the TIFF in aStream (empty: a new file). 1-bit as CCITT G4, others LZW.
void AppendTiffPage(std::string& aStream, const TDibGraphic& aGraphic);

}  // namespace quorvex::image_detail
