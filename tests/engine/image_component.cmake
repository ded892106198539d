# image_component: the image layer on TIFF files written at test time.
include(GoogleTest)
add_executable(test_image_component ${CMAKE_CURRENT_SOURCE_DIR}/test_image_component.cpp)
target_link_libraries(test_image_component PRIVATE engine_image PkgConfig::LEPT PkgConfig::TIFF GTest::gtest_main)
gtest_discover_tests(test_image_component)
