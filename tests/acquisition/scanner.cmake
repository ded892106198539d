# scanner: the SANE component, the input start and the scanner dialog against the real `test` and
# `pnm` backends (each program writes its own private SANE configuration).
set(_scanner_test_dir ${CMAKE_CURRENT_SOURCE_DIR})

function(quorvex_scanner_test _name _backends)
  add_executable(${_name} ${_scanner_test_dir}/scanner_test_main.cpp ${ARGN})
  target_include_directories(${_name} PRIVATE ${_scanner_test_dir})
  target_compile_definitions(${_name} PRIVATE QUORVEX_TEST_SANE_BACKENDS="${_backends}")
  target_link_libraries(${_name} PRIVATE acquisition_scanner GTest::gtest PkgConfig::LEPT)
  gtest_discover_tests(${_name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 60)
endfunction()

include(GoogleTest)
quorvex_scanner_test(test_scanner "test,pnm"
  ${_scanner_test_dir}/test_scanner.cpp ${_scanner_test_dir}/test_input_start.cpp)
if(TARGET sheetgen)
  # Answer sheets drawn by the sheet maker for the pnm device.
  target_link_libraries(test_scanner PRIVATE sheetgen)
  target_compile_definitions(test_scanner PRIVATE QUORVEX_HAVE_SHEETGEN)
endif()
quorvex_scanner_test(test_scanner_no_device ""
  ${_scanner_test_dir}/test_scanner_no_device.cpp)
quorvex_scanner_test(test_scanner_dialog "test,pnm"
  ${_scanner_test_dir}/test_scanner_dialog.cpp)
target_link_libraries(test_scanner_dialog PRIVATE acquisition_scanner_ui)
target_compile_definitions(test_scanner_dialog PRIVATE QUORVEX_TEST_WIDGETS)
