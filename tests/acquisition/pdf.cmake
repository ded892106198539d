# pdf: PDF pages through Poppler on PDFs made by img2pdf and ghostscript at test time.
if(TARGET acquisition_pdf AND TARGET sheetgen)
  include(GoogleTest)
  add_executable(test_pdf ${CMAKE_CURRENT_SOURCE_DIR}/test_pdf.cpp)
  target_link_libraries(test_pdf PRIVATE acquisition_pdf sheetgen Qt6::Core PkgConfig::LEPT GTest::gtest_main)
  gtest_discover_tests(test_pdf)
endif()
