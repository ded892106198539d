# score: the batch scorer quorvex-score (pages of TIFF and PDF files read by the engine exactly
# as the folder pipeline reads them).
if(TARGET app_pipeline AND TARGET config AND TARGET output)
  add_executable(quorvex-score
    ${CMAKE_CURRENT_SOURCE_DIR}/score/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/score/batch_input.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/score/batch_input.h)
  target_include_directories(quorvex-score PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/score ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(quorvex-score PRIVATE app_pipeline config output acquisition_pdf engine engine_image Threads::Threads)
  set_target_properties(quorvex-score PROPERTIES
    OUTPUT_NAME quorvex-score
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()
