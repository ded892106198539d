/*
 * Counts black pixels over rectangles of a packed 1-bit view, whose rows are 32-bit words with the
 * leftmost pixel in the top bit. CountBlack adds masked popcounts row by row. TBoxRowScanner
 * keeps, for each covered column, the black count over the box's current rows. MoveTo shifts those
 * rows down, and CountsAt then slides a window of column sums along the row to give every box's
 * count.
 */
#include "box_count.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// Black pixels of row aY in columns aX1..aX2, both inside the view.
// The hot loops are built twice, with and without the popcount instruction, and the loader
// picks the one the processor supports.
#define QUORVEX_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))

inline int RowBlack(const TBitView& aView, int aY, int aX1, int aX2) {
  const std::uint32_t* row = aView.Row(aY);
  const int w1 = aX1 >> 5, w2 = aX2 >> 5;
  // Example: aX1 = 5 and aX2 = 40 give words 0 and 1; m1 keeps pixels 5..31 and m2 keeps the top 9
  // bits, pixels 32..40.
  const std::uint32_t m1 = 0xFFFFFFFFu >> (aX1 & 31);         // the leftmost pixel is the MSB
  const std::uint32_t m2 = 0xFFFFFFFFu << (31 - (aX2 & 31));
  if (w1 == w2) return std::popcount(row[w1] & m1 & m2);
  int n = std::popcount(row[w1] & m1);
  for (int w = w1 + 1; w < w2; ++w) n += std::popcount(row[w]);
  return n + std::popcount(row[w2] & m2);
}

}  // namespace

QUORVEX_POPCNT_CLONES int CountBlack(const TBitView& aView, int x1, int x2, int y1, int y2) {
  // Clipping first keeps RowBlack inside the rows and words of the view.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, aView.Width - 1);
  y2 = std::min(y2, aView.Height - 1);
  if (x1 > x2 || y1 > y2) return 0;
  int n = 0;
  for (int y = y1; y <= y2; ++y) n += RowBlack(aView, y, x1, x2);
  return n;
}

TBoxRowScanner::TBoxRowScanner(const TBitView& aView, int aX0, int aXEnd, int aBoxW, int aBoxH)
    : FView(aView), FX0(aX0), FXEnd(std::max(aX0, aXEnd)), FBoxW(aBoxW), FBoxH(aBoxH) {
  FC0 = std::max(FX0, 0);
  // This is the last box's right column, computed in 64 bits so a large box width cannot overflow.
  // Example: aX0 = 10, aXEnd = 20 and aBoxW = 4 give columns 10..23 and 10 counts.
  const long long last = static_cast<long long>(FXEnd) - 1 + FBoxW;
  FC1 = static_cast<int>(std::min<long long>(last, FView.Width - 1));
  if (FC1 >= FC0) FColSums.assign(FC1 - FC0 + 1, 0);
  FCounts.assign(FXEnd - FX0, 0);
}

void TBoxRowScanner::AddRow(int aY, int aSign) {
  if (aY < 0 || aY >= FView.Height || FC1 < FC0) return;
  const std::uint32_t* row = FView.Row(aY);
  int c = FC0;
  while (c <= FC1) {
    const int w = c >> 5;
    const std::uint32_t word = row[w];
    const int wordEnd = std::min((w << 5) + 31, FC1);
    if (word == 0) {  // all white: nothing to add
      c = wordEnd + 1;
      continue;
    }
    for (; c <= wordEnd; ++c)
      if ((word >> (31 - (c & 31))) & 1u) {
        FColSums[c - FC0] += aSign;
        FStripBlack += aSign;
      }
  }
}

void TBoxRowScanner::MoveTo(int aY) {
  if (FStarted && aY == FTop + 1) {
    AddRow(FTop, -1);
    // Moving down one row drops the old top row and adds the new bottom row aY + FBoxH, since a
    // box spans FBoxH + 1 rows.
    AddRow(aY + FBoxH, +1);
  } else if (!FStarted || aY != FTop) {
    std::fill(FColSums.begin(), FColSums.end(), 0);
    FStripBlack = 0;
    for (long long y = aY; y <= static_cast<long long>(aY) + FBoxH; ++y)
      if (y >= 0 && y < FView.Height) AddRow(static_cast<int>(y), +1);
  }
  FTop = aY;
  FStarted = true;
}

const std::vector<int>& TBoxRowScanner::CountsAt(int aY) {
  MoveTo(aY);
  // Slide a window of FBoxW + 1 column sums along the row.
  const auto colSum = [this](long long c) { return c < FC0 || c > FC1 ? 0 : FColSums[c - FC0]; };
  long long sum = 0;
  // The first box covers columns FX0..FX0 + FBoxW; each later box adds its new right column and
  // drops the old left one.
  for (long long c = FX0; c <= static_cast<long long>(FX0) + FBoxW; ++c) sum += colSum(c);
  for (int i = 0, n = static_cast<int>(FCounts.size()); i < n; ++i) {
    if (i > 0) {
      const long long x = static_cast<long long>(FX0) + i;
      sum += colSum(x + FBoxW) - colSum(x - 1);
    }
    FCounts[i] = static_cast<int>(sum);
  }
  return FCounts;
}
