# Tests of the file log.
include(GoogleTest)
add_executable(file_log_test ${CMAKE_CURRENT_SOURCE_DIR}/file_log_test.cpp)
target_link_libraries(file_log_test PRIVATE support_core GTest::gtest_main)
gtest_discover_tests(file_log_test)

# The about box, offscreen.
add_executable(about_test ${CMAKE_CURRENT_SOURCE_DIR}/about_test.cpp)
target_link_libraries(about_test PRIVATE support_ui quorvex_resources Qt6::Test GTest::gtest)
gtest_discover_tests(about_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
