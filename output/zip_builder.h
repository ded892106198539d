#pragma once
// A zip archive assembled in memory from entries whose data is already compressed, so that
// parts of a workbook can be copied as they are stored and a large part can be compressed in
// pieces that are kept between saves.
//
// Limits: no zip64 (at most 65535 entries and 4 GiB), no encryption.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct TZipEntry {
  std::string FName;
  uint16_t FMethod = 8;  // 0 stored, 8 deflated
  uint32_t FCrc = 0;
  uint64_t FSize = 0;    // uncompressed
  std::string FData;     // as stored
  std::time_t FMtime = 0;
  uint8_t FOpsys = 3;    // UNIX
  uint32_t FExternalAttributes = 0;
};

// Raw deflate data of one piece of text that can be joined to other pieces: it ends on a byte
// boundary and refers to nothing before it.
struct TDeflatedPiece {
  std::string FData;
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
};

TDeflatedPiece DeflatePiece(std::string_view aText, int aLevel);

// One deflated entry made of the pieces in order.
TZipEntry JoinPieces(std::string aName, const std::vector<const TDeflatedPiece*>& aPieces, std::time_t aMtime);

// The whole archive; throws std::runtime_error past the limits.
std::string BuildZip(const std::vector<TZipEntry>& aEntries);
