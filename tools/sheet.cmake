# sheet: the answer-sheet maker. sheetgen draws sheets from the engine's geometry (plain C++
# over the image layer) for the tests and benchmarks; quorvex-sheet is its command line, which
# also writes the printable blank sheet as PDF through QtGui.
add_library(sheetgen STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/sheet/sheet.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sheet/sheet.h)
target_include_directories(sheetgen PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/sheet)
target_link_libraries(sheetgen PUBLIC engine_image PkgConfig::LEPT)

add_executable(quorvex-sheet
  ${CMAKE_CURRENT_SOURCE_DIR}/sheet/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sheet/sheet_pdf.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sheet/sheet_pdf.h)
target_link_libraries(quorvex-sheet PRIVATE sheetgen Qt6::Gui)
set_target_properties(quorvex-sheet PROPERTIES
  OUTPUT_NAME quorvex-sheet
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
