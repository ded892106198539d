# Output tests: workbooks written by the built-in backend are read back by python3-openpyxl.
add_executable(test_output
  ${CMAKE_CURRENT_LIST_DIR}/test_xlsx_workbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_csv_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_output_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_test_util.h ${CMAKE_CURRENT_LIST_DIR}/output_test_util.cpp)
target_link_libraries(test_output PRIVATE output config PkgConfig::LIBZIP GTest::gtest GTest::gtest_main Qt6::Core)
target_compile_definitions(test_output PRIVATE
  OUTPUT_TEST_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/xlsx_tool.py")
gtest_discover_tests(test_output PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 60)
