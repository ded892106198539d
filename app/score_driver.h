#pragma once
// The page scoring driver's building blocks: the engine set up from the settings, the
// normalisation of a frame of a multi-page file, and the page result built from the engine's
// answers or from an error. TScorePipeline::ScorePage strings them together; the batch scorer
// uses the same functions, so both read a page identically.

#include <QString>
#include <QStringList>

#include "image_component.h"
#include "image_score.h"
#include "settings.h"

// The column layout for a ColCount setting: ct44 only for a value that reads as the integer
// 44. Anything else, including an empty or non-numeric value (what the wizard stores when no
// column format is picked), gives ct15.
TColumnType ColumnTypeFor(const QString& aColCountValue);

// Sets the engine's properties from the settings: thresholds, page size, rows, the column
// layout and its column count (44, or the typed FColCount for ct15), OrderBarcodes on.
void ConfigureEngine(TImageScore& aEngine, const TSettings& aSettings);

// Normalises the holder's current frame in place: a frame that is not black and white, or a
// black-and-white one wider than 1800 pixels of upright A4 or Letter shape (width / height
// x 10 truncated = 7), becomes a 1-bit frame of 1700 x 2200 when wider than 1800 pixels,
// otherwise of its own size. Other frames stay as they are.
void MakeBlackWhite(TImageScrollBox& aHolder);

// Splits a text into lines at CR LF, LF or CR; a final line break ends the last line
// instead of starting an empty one.
QStringList SplitLines(const QString& aText);

// The page result: the display name followed by the answer lines of GetAllScores.
QStringList PageResult(const QString& aDisplayName, const TImageScore& aEngine);
// The error result: the display name, "zzzz" and the message's lines.
QStringList ErrorResult(const QString& aDisplayName, const QString& aMessage);
