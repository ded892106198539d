# app_pipeline: the folder scoring pipeline (scoring thread, scoring pass, page scoring driver,
# locked-file detection). QtCore only; the window implements IPipelineHost.
if(TARGET engine)
  add_library(app_pipeline STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/file_lock.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/file_lock.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline_host.h
    ${CMAKE_CURRENT_SOURCE_DIR}/score_driver.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/score_driver.h
    ${CMAKE_CURRENT_SOURCE_DIR}/score_pass.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/score_pass.h
    ${CMAKE_CURRENT_SOURCE_DIR}/score_pipeline.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/score_pipeline.h
    ${CMAKE_CURRENT_SOURCE_DIR}/score_thread.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/score_thread.h)
  target_include_directories(app_pipeline PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/config
    ${PROJECT_SOURCE_DIR}/output)
  target_link_libraries(app_pipeline PUBLIC Qt6::Core engine engine_image acquisition_pdf support_core support_dialogs)
else()
  message(STATUS "app_pipeline waits for the engine target")
endif()
