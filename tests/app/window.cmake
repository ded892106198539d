# Tests of the main window (offscreen) and the smoke test of the real program under Xvfb.
include(GoogleTest)
add_executable(window_test ${CMAKE_CURRENT_SOURCE_DIR}/window_test.cpp)
target_link_libraries(window_test PRIVATE window quorvex_resources Qt6::Test GTest::gtest)
gtest_discover_tests(window_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The real program under Xvfb; the screenshot stays in test-output/.
add_test(NAME window_smoke_xvfb
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/smoke_xvfb.sh $<TARGET_FILE:quorvex-omr> ${CMAKE_BINARY_DIR}/test-output)
set_tests_properties(window_smoke_xvfb PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
