# Tests of the main window (offscreen) and the smoke test of the real program under Xvfb.
include(GoogleTest)
add_executable(window_test ${CMAKE_CURRENT_SOURCE_DIR}/window_test.cpp)
target_link_libraries(window_test PRIVATE window quorvex_resources Qt6::Test GTest::gtest)
gtest_discover_tests(window_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The real program under Xvfb; the screenshot stays in test-output/.
add_test(NAME window_smoke_xvfb
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/smoke_xvfb.sh $<TARGET_FILE:quorvex-omr> ${CMAKE_BINARY_DIR}/test-output)
set_tests_properties(window_smoke_xvfb PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=xcb" RESOURCE_LOCK xvfb)

# The whole user path with the real program under Xvfb; screenshots stay in test-output/.
if(TARGET quorvex-sheet)
  add_test(NAME window_user_path_xvfb
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/user_path_xvfb.sh $<TARGET_FILE:quorvex-omr>
                   $<TARGET_FILE:quorvex-sheet> ${CMAKE_BINARY_DIR}/test-output)
  # xvfb-run -a picks a free display, but two starting at once may pick the same one.
  set_tests_properties(window_user_path_xvfb PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=xcb"
                       RESOURCE_LOCK xvfb)
endif()

# The window with its real parts, offscreen.
add_executable(window_parts_test ${CMAKE_CURRENT_SOURCE_DIR}/window_parts_test.cpp)
target_link_libraries(window_parts_test PRIVATE window quorvex_resources Qt6::Test GTest::gtest)
gtest_discover_tests(window_parts_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# Scanning through the window with the SANE test backend, offscreen.
add_executable(window_scan_test ${CMAKE_CURRENT_SOURCE_DIR}/window_scan_test.cpp)
target_link_libraries(window_scan_test PRIVATE window quorvex_resources Qt6::Test GTest::gtest)
gtest_discover_tests(window_scan_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
