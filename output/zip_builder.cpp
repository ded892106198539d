/*
 * Builds a zip archive in memory from entries whose data is already stored or compressed.
 * DeflatePiece compresses one piece of text into raw deflate data that ends on a byte boundary and
 * stands alone. JoinPieces concatenates such pieces into one deflated entry and closes the stream.
 * BuildZip then writes each entry's local header and data, followed by the central directory and
 * its end record. Each piece carries its own CRC and size, so a joined entry never needs its text
 * again.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void Put16(std::string& aOut, uint32_t aValue) {
  aOut.push_back(static_cast<char>(aValue & 0xFF));
  aOut.push_back(static_cast<char>((aValue >> 8) & 0xFF));
}

void Put32(std::string& aOut, uint32_t aValue) {
  Put16(aOut, aValue & 0xFFFF);
  Put16(aOut, aValue >> 16);
}

// Packs a time into the two 16-bit DOS fields with two-second resolution, so 14:37:59 becomes (14
// << 11) | (37 << 5) | 29 = 29885. The date counts years from 1980 in its top seven bits, so
// earlier times cannot be held.
void DosTime(std::time_t aTime, uint16_t& aDosTime, uint16_t& aDosDate) {
  std::tm t{};
  localtime_r(&aTime, &t);
  if (t.tm_year < 80) {
    aDosTime = 0;
    aDosDate = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  aDosTime = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  aDosDate = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// Decides bit 11 of the entry flags: a name with any byte at or above 0x80 is marked as UTF-8.
bool IsAscii(std::string_view aText) {
  for (const char c : aText)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

TDeflatedPiece DeflatePiece(std::string_view aText, int aLevel) {
  TDeflatedPiece piece;
  piece.FSize = aText.size();
  piece.FCrc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(aText.data()), aText.size()));
  z_stream z{};
  // Window bits of -15 ask zlib for raw deflate data with no header or trailer, which is what a
  // zip entry stores.
  if (deflateInit2(&z, aLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("the compressor cannot start");
  // deflateBound covers a finished stream; the extra 64 bytes leave room for the flush marker, so
  // the single deflate call below is expected to take everything.
  piece.FData.resize(deflateBound(&z, aText.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aText.data()));
  z.avail_in = static_cast<uInt>(aText.size());
  z.next_out = reinterpret_cast<Bytef*>(piece.FData.data());
  z.avail_out = static_cast<uInt>(piece.FData.size());
  // A full flush ends the piece on a byte boundary with no reference to what came before.
  const int rc = deflate(&z, Z_FULL_FLUSH);
  const size_t produced = piece.FData.size() - z.avail_out;
  // A buffer filled to the end may hold an unfinished flush even when all input was taken, so that
  // case fails as well.
  const bool complete = z.avail_in == 0 && z.avail_out > 0;
  deflateEnd(&z);
  if (rc != Z_OK || !complete) throw std::runtime_error("the compressor failed");
  piece.FData.resize(produced);
  return piece;
}

// The entry's CRC is derived without the text: crc32_combine merges the running CRC with each
// piece's CRC given that piece's length, so pieces of 100 and 50 bytes give the CRC of all 150
// bytes and an FSize of 150.
TZipEntry JoinPieces(std::string aName, const std::vector<const TDeflatedPiece*>& aPieces, std::time_t aMtime) {
  TZipEntry e;
  e.FName = std::move(aName);
  e.FMethod = 8;
  e.FMtime = aMtime;
  // Regular-file mode 0644 in the high 16 bits, where zip keeps Unix attributes for entries made
  // on a UNIX host.
  e.FExternalAttributes = 0100644u << 16;
  size_t total = 2;
  for (const TDeflatedPiece* p : aPieces) total += p->FData.size();
  e.FData.reserve(total);
  uLong crc = crc32(0, nullptr, 0);
  for (const TDeflatedPiece* p : aPieces) {
    e.FData += p->FData;
    crc = crc32_combine(crc, p->FCrc, static_cast<z_off_t>(p->FSize));
    e.FSize += p->FSize;
  }
  // The final block: an empty fixed-Huffman block with BFINAL set.
  e.FData.push_back('\x03');
  e.FData.push_back('\x00');
  e.FCrc = static_cast<uint32_t>(crc);
  return e;
}

std::string BuildZip(const std::vector<TZipEntry>& aEntries) {
  if (aEntries.size() > 0xFFFF) throw std::runtime_error("too many parts");
  // Upper bound of the archive: 22 bytes of end record plus, per entry, a 30-byte local and a
  // 46-byte central header, the name twice and the stored data.
  size_t total = 22;
  for (const TZipEntry& e : aEntries) total += 30 + 46 + 2 * e.FName.size() + e.FData.size();
  if (total > 0xFFFFFFF0ull) throw std::runtime_error("the workbook would exceed 4 GiB");
  std::string out, central;
  out.reserve(total);
  for (const TZipEntry& e : aEntries) {
    if (e.FSize > 0xFFFFFFFFull) throw std::runtime_error("a part exceeds 4 GiB");
    uint16_t dosTime = 0, dosDate = 0;
    DosTime(e.FMtime, dosTime, dosDate);
    const uint16_t flags = IsAscii(e.FName) ? 0 : 0x0800;
    if (out.size() > 0xFFFFFFFFull) throw std::runtime_error("the workbook would exceed 4 GiB");
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, e.FMethod);
    Put16(out, dosTime);
    Put16(out, dosDate);
    Put32(out, e.FCrc);
    Put32(out, static_cast<uint32_t>(e.FData.size()));
    Put32(out, static_cast<uint32_t>(e.FSize));
    Put16(out, static_cast<uint32_t>(e.FName.size()));
    Put16(out, 0);
    out += e.FName;
    out += e.FData;

    Put32(central, 0x02014b50);
    // Version made by: FOpsys in the high byte tells readers how to take the external attributes,
    // and 2.0 goes in the low byte.
    Put16(central, (static_cast<uint32_t>(e.FOpsys) << 8) | 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, e.FMethod);
    Put16(central, dosTime);
    Put16(central, dosDate);
    Put32(central, e.FCrc);
    Put32(central, static_cast<uint32_t>(e.FData.size()));
    Put32(central, static_cast<uint32_t>(e.FSize));
    Put16(central, static_cast<uint32_t>(e.FName.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.FExternalAttributes);
    Put32(central, offset);
    central += e.FName;
  }
  // Without the 64-bit zip extensions, offsets and the entry count must fit their fields.
  if (out.size() > 0xFFFFFFFFull || aEntries.size() > 0xFFFF)
    throw std::runtime_error("the workbook would exceed the zip format's limits (4 GiB, 65535 parts)");
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  // End of central directory: no disk splitting, the entry count twice (this disk and in total),
  // the directory's size and offset, and no archive comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(aEntries.size()));
  Put16(out, static_cast<uint32_t>(aEntries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}
