// ConvertPdfToTiff as a command, to time it against Poppler's own pdftoppm on the same file.
#include <cstdio>
#include <exception>

#include "uPdfUtils.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pdf-to-tiff IN.pdf OUT.tif\n");
    return 2;
  }
  try {
    ConvertPdfToTiff(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdf-to-tiff: %s\n", e.what());
    return 1;
  }
  return 0;
}
