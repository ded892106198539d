// The decoding floor of the batch scorer: every page of the given TIFF files decoded by the
// image layer exactly as quorvex-score decodes it, and nothing else. Prints the page count.

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "batch_input.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  long pages = 0;
  for (const QString& input : QCoreApplication::arguments().mid(1)) {
    for (const QString& file : ListImageFiles(input)) {
      const TSourceFile source(file);
      for (int page = 1; page <= source.PageCount(); ++page) {
        TImageScrollBox holder;
        source.DecodePage(page, holder);
        ++pages;
      }
    }
  }
  std::printf("%ld\n", pages);
  return 0;
}
