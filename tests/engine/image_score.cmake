# image_score: the OMR engine on bitmaps and pages drawn in code.
include(GoogleTest)
add_executable(test_image_score
  ${CMAKE_CURRENT_SOURCE_DIR}/test_image_score.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_image_score_page.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_image_score_util.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_image_score_util.h)
target_link_libraries(test_image_score PRIVATE engine PkgConfig::LEPT GTest::gtest_main)
gtest_discover_tests(test_image_score)
