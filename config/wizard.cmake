# config_wizard: the setup wizard window (widgets); the settings logic stays in `config`.
add_library(config_wizard
  ${CMAKE_CURRENT_SOURCE_DIR}/frmWizard.cpp ${CMAKE_CURRENT_SOURCE_DIR}/frmWizard.h)
target_include_directories(config_wizard PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(config_wizard PUBLIC config support_dialogs Qt6::Widgets)
