#pragma once
// Shared pieces of the sheet round trips: a private folder, the engine configured as the
// page driver configures it, and known marks for a sheet.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_log.h"
#include "image_score.h"
#include "sheet.h"

namespace sheettest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvex-sheet-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    FPath = templ;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string File(const std::string& aName) const { return (FPath / aName).string(); }

 private:
  std::filesystem::path FPath;
};

// The engine's log goes into a private folder for the whole test program.
class TLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitFileLog(FDir.File("")); }

 private:
  TTempDir FDir;
};

// As the page driver sets the engine up from the default settings, with the sheet's rows and
// column layout.
inline void ConfigureLikeDriver(TImageScore& aEngine, const TSheetSpec& aSpec) {
  aEngine.SetMarkThreshold(15);
  aEngine.SetRefMarkThreshold(60);
  aEngine.SetPageWidth(8.5);
  aEngine.SetPageHeight(11);
  aEngine.SetRowCount(aSpec.Rows);
  aEngine.SetColumnType(aSpec.Layout == sl44 ? ct44 : ct15);
  aEngine.SetColCount(aSpec.Layout == sl44 ? 44 : aSpec.Cols);
  aEngine.SetOrderBarcodes(true);
}

struct TReadBack {
  std::vector<std::vector<std::string>> Lists;  // one per frame
  std::string AllScores;                          // GetAllScores after binding
  std::vector<std::string> PctLines;
  int Dpi = 0;
  int Width = 0, Height = 0;  // of the first frame after reading (the engine works in place)
};

// Loads a TIFF file through the image holder and lets a fresh engine read it.
inline TReadBack ReadBack(const std::string& aPath, const TSheetSpec& aSpec) {
  TImageScrollBox box;
  box.LoadFromFile(aPath, 0);
  TImageScore engine;
  ConfigureLikeDriver(engine, aSpec);
  engine.SetImage(&box);
  TReadBack r;
  r.AllScores = engine.GetAllScores();
  r.PctLines = engine.CurPctList();
  r.Dpi = engine.curDPI();
  r.Width = box.GetFrame(1).Width();
  r.Height = box.GetFrame(1).Height();
  for (int i = 1; i <= engine.ListCount(); ++i) r.Lists.push_back(engine.ScoreListByNum(i));
  return r;
}

inline std::string JoinCrLf(const std::vector<std::string>& aLines) {
  std::string s;
  for (const auto& l : aLines) s += l + "\r\n";
  return s;
}

// Marks that exercise a row's whole width: one row with the second and fourth bubbles, one
// with every bubble, empty rows, the first-and-last pattern, and pseudo-random rows.
inline TPageMarks SampleMarks(const TSheetSpec& aSpec, unsigned aSeed) {
  const std::string letters = CellLetters(aSpec.Layout, aSpec.Cols);
  TPageMarks marks(static_cast<std::size_t>(aSpec.Rows));
  unsigned state = aSeed * 7919u + 17u;
  for (int r = 1; r <= aSpec.Rows; ++r) {
    std::string& m = marks[r - 1];
    if (r == 1) {
      m = letters.size() >= 4 ? "DB" : letters.substr(0, 1);
    } else if (r == 2) {
      m = letters;
    } else if (r == 3 || r % 7 == 0) {
      m = "";
    } else if (r == 4) {
      m = std::string(1, letters.front()) + letters.back();
      if (aSpec.Layout == sl44) m = "Aar";
    } else {
      for (char c : letters) {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 4 == 0) m += c;
      }
    }
  }
  return marks;
}

// The largest black percentage on the percentage lines (rows read as "x" hold none).
inline double MaxPct(const std::vector<std::string>& aLines) {
  double worst = 0;
  for (const auto& line : aLines) {
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t end = line.find('\t', i);
      if (end == std::string::npos) end = line.size();
      const std::string v = line.substr(i, end - i);
      if (v != "x") worst = std::max(worst, std::strtod(v.c_str(), nullptr));
      i = end + 1;
    }
  }
  return worst;
}

inline const char* LayoutName(TSheetLayout aLayout) { return aLayout == sl44 ? "44" : "15"; }

}  // namespace sheettest
