# Tests of the file log.
include(GoogleTest)
add_executable(file_log_test ${CMAKE_CURRENT_SOURCE_DIR}/file_log_test.cpp)
target_link_libraries(file_log_test PRIVATE support_core GTest::gtest_main)
gtest_discover_tests(file_log_test)
