# acquisition_pdf: PDF files as raster pages over Poppler (uPdfUtils).
add_library(acquisition_pdf STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/uPdfUtils.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uPdfUtils.h)
target_include_directories(acquisition_pdf PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(acquisition_pdf PUBLIC engine_image PRIVATE PkgConfig::POPPLER PkgConfig::LEPT)
