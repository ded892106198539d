# pipeline: the folder pipeline's parts, and the pipeline end to end on temporary folders with
# the real scoring thread and real TIFF and PDF files.
if(TARGET app_pipeline AND TARGET sheetgen)
  include(GoogleTest)
  add_library(pipeline_test_util STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline_test_util.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline_test_util.h)
  target_include_directories(pipeline_test_util PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(pipeline_test_util PUBLIC app_pipeline sheetgen GTest::gtest Qt6::Core PkgConfig::TIFF)

  add_executable(test_pipeline_parts ${CMAKE_CURRENT_SOURCE_DIR}/test_pipeline_parts.cpp)
  target_link_libraries(test_pipeline_parts PRIVATE pipeline_test_util PkgConfig::LEPT)
  gtest_discover_tests(test_pipeline_parts)

  add_executable(test_file_lock ${CMAKE_CURRENT_SOURCE_DIR}/test_file_lock.cpp)
  target_link_libraries(test_file_lock PRIVATE app_pipeline GTest::gtest_main)
  gtest_discover_tests(test_file_lock)

  add_executable(test_pipeline_e2e ${CMAKE_CURRENT_SOURCE_DIR}/test_pipeline_e2e.cpp)
  target_link_libraries(test_pipeline_e2e PRIVATE pipeline_test_util)
  gtest_discover_tests(test_pipeline_e2e PROPERTIES TIMEOUT 120)
endif()

if(TARGET app_pipeline AND TARGET sheetgen AND TARGET output)
  add_executable(test_pipeline_output ${CMAKE_CURRENT_SOURCE_DIR}/test_pipeline_output.cpp)
  target_link_libraries(test_pipeline_output PRIVATE pipeline_test_util output)
  gtest_discover_tests(test_pipeline_output PROPERTIES TIMEOUT 60)
endif()
