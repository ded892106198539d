#pragma once
// Helpers for the engine's own tests: white-box access to TImageScore, a log folder of the
// test's own, and a small drawer for answer-sheet pages with the geometry the engine reads.

#include <cmath>
#include <string>
#include <vector>

#include "image_component.h"
#include "image_score.h"

class TImageScoreTestAccess {
 public:
  // Points the engine at a bitmap at a resolution, as SetImage does before a page is read.
  static void Bind(TImageScore& e, TDibGraphic& aDib, int aDpi) {
    e.FCurDIB = &aDib;
    e.FDPI = aDpi;
    e.RefreshView();
  }
  static int FindTopEdge(TImageScore& e) { return e.FindTopEdge(); }
  static int FindLeftEdge(TImageScore& e) { return e.FindLeftEdge(); }
  static bool FindRefMark(TImageScore& e, int& x, int& y, bool aLeft) { return e.FindRefMark(x, y, aLeft); }
  static void CenterRefMark(TImageScore& e, double& x, double& y) { e.CenterRefMark(x, y); }
  static void CenterRowMark(TImageScore& e, double& x, double& y) { e.CenterRowMark(x, y); }
  static void CheckScale(TImageScore& e) { e.CheckScale(); }
  static void FindLeftRefMark(TImageScore& e) { e.FindLeftRefMark(); }
  static int TopOfPaper(const TImageScore& e) { return e.FTopOfPaper; }
  static int LeftOfPaper(const TImageScore& e) { return e.FLeftOfPaper; }
  static int BaseX(const TImageScore& e) { return e.BaseX; }
  static int RegMarkLeftBottom(const TImageScore& e) { return e.FRegMarkLeftBottom; }
};

// The log folder of this test process (a fresh temporary folder, removed at exit).
const std::string& TestLogRoot();

inline int RoundPx(double aValue) { return static_cast<int>(std::nearbyint(aValue)); }

// One answer-sheet page: reference marks 0.25 inch square at 0.25 inch from the top left and
// at PageWidth - 0.5 inch; row marks 0.19 x 0.08 inch at 0.3 inch and under the right
// reference mark; the first row 0.2 inch below the reference marks, then every 1/6 inch; a
// filled bubble around every marked cell's detection box.
struct TTestSheet {
  int Dpi = 200;
  int Width = 1700, Height = 2200;
  double PageWidth = 8.5;
  TColumnType Layout = ct15;
  int ColCount = 15;
  int Rows = 3;
  std::vector<std::vector<int>> Marked;  // Marked[row - 1]: the marked cells of that row
  std::vector<int> NoRightRowMark;       // rows drawn without their right row mark
  int TopBorder = 0;                     // black scanner background above the paper, in rows
};

TDibGraphic DrawTestSheet(const TTestSheet& aSheet);

// A holder with one frame.
inline void Hold(TImageScrollBox& aBox, TDibGraphic aPage) { aBox.SetSingleFrame(std::move(aPage)); }

// Splits text at CR LF (every line must be ended by one).
std::vector<std::string> SplitCrLf(const std::string& aText);
std::vector<std::string> SplitTabs(const std::string& aText);
