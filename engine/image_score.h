#pragma once
// TImageScore: the optical mark recognition engine. One instance reads the answer sheets of
// one image holder: the caller sets the properties, then binds the holder with SetImage, which
// normalises every frame (black and white, despeckle, landscape turn), estimates its
// resolution, registers it on its two reference marks, follows the row marks down the sheet
// and reads every row's bubbles into one score list per frame. GetAllScores then gives the
// first frame's answer lines.
//
// Image positions are whole pixels, x from 0 at the left and y from 0 at the top; sheet
// geometry is in inches; thresholds and readings are percent of black pixels. Pixels outside
// the image count as white everywhere (boxes, centring windows, the rescaling crop).
//
// Errors are raised as EOmrError (the engine's own) or EImageError (the image layer's); the
// engine catches nothing, so they leave SetImage with the score lists holding the rows read
// so far. An instance is used by one thread at a time.

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "image_component.h"

class EOmrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TCountPixels { cpBlack, cpWhite, cpAll };
enum TScoreMode { smTest, smSurvey };
enum TColumnType { ct15, ct44 };

struct TReadResult {
  bool Read = false;  // the box counts as marked
  int Count = 0;      // black pixels in the box
};

class TImageScore;

using TMarkReadEvent = std::function<void(int aCol, int aRow, bool aVal, int aCnt)>;
using TPageStartedEvent = std::function<void(TImageScore* aSender)>;
// Rows of cell switches: [row - 1][cell - 1]; a cell is read only when its value is 1.
using TOverlayArray = std::vector<std::vector<int>>;

// Resolution of a page aPixels wide on paper aInches wide, snapped to the usual scanner
// resolutions (100, 150, 200, 240, 250, 300, 350; the raw estimate from 370 up).
// Raises EOmrError when aInches is 0 or the estimate is out of range.
int SnapResolution(int aPixels, double aInches);

// Texts of a black percentage as the row's percentage line carries them, with the decimal
// separator of the current C locale: the first value of a line with 15 significant digits,
// every later value cut (not rounded) to two decimals.
std::string FormatPctFirst(double aPct);
std::string FormatPctLater(double aPct);

class TImageScore {
 public:
  TImageScore();
  virtual ~TImageScore();
  TImageScore(const TImageScore&) = delete;
  TImageScore& operator=(const TImageScore&) = delete;

  // Binding a holder reads all its frames (see the file comment); binding the holder already
  // bound does nothing. The holder stays the caller's; its frames are changed in place.
  // nullptr unbinds and empties the score lists.
  TImageScrollBox* Image() const { return FImage; }
  void SetImage(TImageScrollBox* aValue);

  double MarkThreshold() const { return FMThreshold; }
  void SetMarkThreshold(double aValue) { FMThreshold = aValue; }
  double RefMarkThreshold() const { return FRMThreshold; }
  void SetRefMarkThreshold(double aValue) { FRMThreshold = aValue; }
  double PageWidth() const { return FPageWidth; }
  void SetPageWidth(double aValue) { FPageWidth = aValue; }
  double PageHeight() const { return FPageHeight; }
  void SetPageHeight(double aValue) { FPageHeight = aValue; }
  // At most 60 rows and 44 cells; larger values (and ColCount 0 in ct44) raise EOmrError
  // when a page is read.
  int RowCount() const { return FRowCount; }
  void SetRowCount(int aValue) { FRowCount = aValue; }
  int ColCount() const { return FColCount; }
  void SetColCount(int aValue) { FColCount = aValue; }
  TColumnType ColumnType() const { return FColumnType; }
  void SetColumnType(TColumnType aValue) { FColumnType = aValue; }
  TScoreMode ScoreMode() const { return FScoreMode; }
  void SetScoreMode(TScoreMode aValue) { FScoreMode = aValue; }
  bool DespeckleImages() const { return FDespeckleImages; }
  void SetDespeckleImages(bool aValue) { FDespeckleImages = aValue; }
  // Kept for the settings; the engine reads no barcodes.
  bool DoReadBarcodes() const { return FDoReadBarcodes; }
  void SetDoReadBarcodes(bool aValue) { FDoReadBarcodes = aValue; }
  bool OrderBarcodes() const { return FOrderBarcodes; }
  void SetOrderBarcodes(bool aValue) { FOrderBarcodes = aValue; }
  // Writes every box test and row to the detail log and dumps each page as TIFF.
  bool DetailedDump() const { return FDetailedDump; }
  void SetDetailedDump(bool aValue) { FDetailedDump = aValue; }
  // 60 rows of 44 cells, all 1, at creation. Cells missing from a replaced array are off.
  const TOverlayArray& RowColOverlay() const { return FRowColOL; }
  void SetRowColOverlay(TOverlayArray aValue) { FRowColOL = std::move(aValue); }

  const TMarkReadEvent& OnMarkRead() const { return FOnMarkRead; }
  void SetOnMarkRead(TMarkReadEvent aValue) { FOnMarkRead = std::move(aValue); }
  const TPageStartedEvent& OnPageStarted() const { return FOnPageStarted; }
  void SetOnPageStarted(TPageStartedEvent aValue) { FOnPageStarted = std::move(aValue); }

  // Score lists: one per frame of the bound holder, one answer line per row.
  // CurList is an empty list while nothing is bound.
  const std::vector<std::string>& CurList() const;
  int CurListNo() const { return FCurListNo; }
  void SetCurListNo(int aValue);  // clamped to 1..ListCount
  int ListCount() const { return static_cast<int>(FScoreLists.size()); }
  const std::vector<std::string>& ScoreListByNum(int aListNo);
  // CurList as text, every line followed by CR LF.
  std::string GetAllScores() const;

  // Percentage lines of every row read by this instance, all frames together.
  const std::vector<std::string>& CurPctList() const { return FCurPctList; }
  int curDPI() const { return FDPI; }
  int MaxCount() const { return FMaxCount; }
  // Bubble boxes of the current page: "x1\tx2\ty1\ty2\r\n" each, then "DONE".
  const std::string& TmpDebugStr() const { return TmpDebug; }

  // Pixels of the current frame in columns x1..x2 and rows y1..y2 (bounds included):
  // cpAll the rectangle's area (no pixels read), cpBlack / cpWhite those of palette index
  // 0 / 1, pixels outside the frame counting as white.
  int RectCount(TCountPixels aCountType, int x1, int x2, int y1, int y2);
  // Whether the rectangle's black share reaches aMrkThreshold percent (0 = MarkThreshold).
  TReadResult IsMarked(int x1, int x2, int y1, int y2, double aMrkThreshold);
  // Reads row FCurRow from the top left corners of its two centred row marks, in inches:
  // one answer line to the current score list, one percentage line to CurPctList.
  void ScoreRowAt(double aX, double aY, double aX2, double aY2);

 private:
  friend class TImageScoreTestAccess;  // white-box access for the engine's own tests

  // Frame preparation and the page loop.
  void ForceBlackWhite();
  void DespeckleDib();
  void RotateDib(int aAngle);
  void DumpImage();
  void ReadFrame();
  void ReadPage();
  void CheckLayout() const;
  void RefreshView();

  // Registration.
  int FindTopEdge() const;
  int FindLeftEdge() const;
  bool FindRefMark(int& aX, int& aY, bool aLeftSide);
  bool FindRefMarkOnce(int& aX, int& aY, bool aLeftSide);
  void CenterRefMark(double& aX, double& aY);
  void CenterRowMark(double& aX, double& aY);
  void CenterWindow(double& aX, double& aY, long double aWi, long double aHi, bool aRefMark);
  void FindLeftRefMark();
  void FindRightRefMark();
  void CheckScale();
  bool LeftRefMarkFound();

  // Mark detection. TestBox is IsMarked on the current view; Judge its verdict on a count.
  TReadResult TestBox(int x1, int x2, int y1, int y2, double aMrkThreshold);
  TReadResult Judge(int x1, int x2, int y1, int y2, long long aTotal, int aBlack,
                    double aThreshold);
  void ReadBubble(bool aNarrow, TReadResult& aResult, double aX, double aY, double aSx,
                  double aSy);
  void ScoreRow15(double aX, double aY, double aX2, double aY2);
  void ScoreRow44(double aX, double aY, double aX2, double aY2);
  bool CellOn(int aCell) const;
  std::vector<std::string>& CurListRef();

  TImageScrollBox* FImage = nullptr;
  std::vector<std::vector<std::string>> FScoreLists;
  std::vector<std::string> FCurPctList;
  std::string FCurPctLine;
  bool FInRow = false;  // tests made while a row is read build FCurPctLine
  const char* FDecimalPoint = ".";  // of the C locale, taken at the start of each row
  TScoreMode FScoreMode = smTest;
  int FCurListNo = 0;
  int BaseX = 0, BaseY = 0;
  int FXFactor = 0, FYFactor = 0;
  int SBaseX = 0, SBaseY = 0;
  int FXSkew = 0, FYSkew = 0;
  TDibGraphic* FCurDIB = nullptr;
  TBitView FView;  // pixels of FCurDIB, refreshed whenever they change
  // The last search on each side: the rescaling check and the registration search the same
  // unchanged page from the same place, so the second search is answered from here.
  struct TSearchMemo {
    bool Valid = false;
    int X0 = 0, Y0 = 0, Dpi = 0;
    double Threshold = 0;
    bool Found = false;
    int X = 0, Y = 0;
  };
  TSearchMemo FSearchMemo[2];  // [0] left, [1] right
  double FMThreshold = 50;
  std::string TmpDebug;
  int FCurRow = 0;
  int FCurBC = 0;
  int FOppSide = 0, FAdjSide = 0;
  int FTopOfPaper = 0, FLeftOfPaper = 0;
  double FPageWidth = 0;
  double FRMThreshold = 70;
  bool FDoReadBarcodes = false;
  double FPageHeight = 0;
  int FColCount = 0, FRowCount = 0;
  int FDPI = 0;
  bool FOrderBarcodes = false;
  TColumnType FColumnType = ct15;
  bool FDespeckleImages = false;
  TMarkReadEvent FOnMarkRead;
  TPageStartedEvent FOnPageStarted;
  int FMaxCount = 0;
  bool FDetailedDump = false;
  int FRegMarkLeftBottom = 0, FRegMarkRightBottom = 0;
  TOverlayArray FRowColOL;
};
