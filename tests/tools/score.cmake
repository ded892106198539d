# score: quorvex-score run as a program on files written at test time.
if(TARGET quorvex-score AND TARGET sheetgen)
  include(GoogleTest)
  add_executable(test_score ${CMAKE_CURRENT_SOURCE_DIR}/test_score.cpp)
  target_link_libraries(test_score PRIVATE sheetgen Qt6::Core PkgConfig::TIFF GTest::gtest_main)
  target_compile_definitions(test_score PRIVATE QUORVEX_SCORE="$<TARGET_FILE:quorvex-score>")
  add_dependencies(test_score quorvex-score)
  gtest_discover_tests(test_score PROPERTIES TIMEOUT 120)
endif()
