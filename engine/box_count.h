#pragma once
// Black pixel counts over a 1-bit view without visiting every pixel of every box. Pixels
// outside the view count as white, so a box that reaches outside counts only its inside part.

#include <vector>

#include "image_component.h"

// Black pixels in columns x1..x2 and rows y1..y2 (bounds included); popcount over the packed
// rows with edge masks. An empty or reversed range counts 0.
int CountBlack(const TBitView& aView, int x1, int x2, int y1, int y2);

// Black counts of the boxes (aBoxW + 1) x (aBoxH + 1) pixels whose left column runs over
// aX0 .. aXEnd - 1, for one top row after another. Keeps per-column sums over the box's rows
// and slides them down one row at a time, so a whole search costs about one pass over the
// searched strip.
class TBoxRowScanner {
 public:
  TBoxRowScanner(const TBitView& aView, int aX0, int aXEnd, int aBoxW, int aBoxH);
  // Moves to top row aY (any row; moving down by one is the cheap step) and returns the counts,
  // index i for the box whose left column is aX0 + i.
  const std::vector<int>& CountsAt(int aY);
  // Moves to top row aY without computing the counts (for rows that StripBlack rules out).
  void MoveTo(int aY);
  // Black pixels in all the columns the boxes of the current row cover: no box holds more.
  long long StripBlack() const { return FStripBlack; }

 private:
  void AddRow(int aY, int aSign);

  TBitView FView;
  int FX0, FXEnd, FBoxW, FBoxH;
  int FC0 = 0, FC1 = -1;  // column range of the sums, clipped to the view
  int FTop = 0;
  bool FStarted = false;
  long long FStripBlack = 0;
  std::vector<int> FColSums;  // index c - FC0
  std::vector<int> FCounts;
};
