# test_wizard: the setup wizard driven offscreen; page screenshots go to wizard_shots/.
include(GoogleTest)
add_executable(test_wizard ${CMAKE_CURRENT_SOURCE_DIR}/test_wizard.cpp)
target_link_libraries(test_wizard PRIVATE config_wizard Qt6::Widgets Qt6::Test GTest::gtest)
target_compile_definitions(test_wizard PRIVATE
  QUORVEX_WIZARD_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/wizard_shots")
gtest_discover_tests(test_wizard
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  DISCOVERY_MODE PRE_TEST)
