# sheet: answer sheets drawn by sheetgen and by the quorvex-sheet binary, written to real TIFF
# and PDF files and read back by the engine as the page driver configures it.
include(GoogleTest)
add_executable(test_sheet_roundtrip
  ${CMAKE_CURRENT_SOURCE_DIR}/test_sheet_roundtrip.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_sheet_roundtrip_cli.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_sheet_roundtrip_util.h)
target_include_directories(test_sheet_roundtrip PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_sheet_roundtrip PRIVATE sheetgen engine engine_image support_core
  PkgConfig::LEPT PkgConfig::POPPLER GTest::gtest_main)
target_compile_definitions(test_sheet_roundtrip PRIVATE
  QUORVEX_SHEET_BIN="$<TARGET_FILE:quorvex-sheet>")
add_dependencies(test_sheet_roundtrip quorvex-sheet)
gtest_discover_tests(test_sheet_roundtrip DISCOVERY_TIMEOUT 60)
