# Tests of the profile file and the settings load and exit writes.
include(GoogleTest)
add_executable(profile_file_test ${CMAKE_CURRENT_SOURCE_DIR}/profile_file_test.cpp)
target_link_libraries(profile_file_test PRIVATE config GTest::gtest_main)
gtest_discover_tests(profile_file_test)

add_executable(settings_test ${CMAKE_CURRENT_SOURCE_DIR}/settings_test.cpp)
target_link_libraries(settings_test PRIVATE config GTest::gtest_main)
gtest_discover_tests(settings_test)
