# pipeline: the folder pass, the page split, PDF pages, and the batch scorer against its
# decoding floor (pipeline.bench.sh times whole commands).
if(TARGET quorvex-score AND TARGET sheetgen)
  add_executable(bench_decode_pages
    ${CMAKE_CURRENT_SOURCE_DIR}/decode_pages.cpp
    ${PROJECT_SOURCE_DIR}/tools/score/batch_input.cpp)
  target_include_directories(bench_decode_pages PRIVATE ${PROJECT_SOURCE_DIR}/tools/score ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(bench_decode_pages PRIVATE app_pipeline acquisition_pdf engine_image)
  set_target_properties(bench_decode_pages PROPERTIES OUTPUT_NAME decode-pages)
endif()

if(TARGET app_pipeline AND TARGET sheetgen)
  add_executable(bench_pipeline ${CMAKE_CURRENT_SOURCE_DIR}/bench_pipeline.cpp)
  target_link_libraries(bench_pipeline PRIVATE app_pipeline sheetgen benchmark::benchmark)

  add_executable(bench_pdf_to_tiff ${CMAKE_CURRENT_SOURCE_DIR}/pdf_to_tiff.cpp)
  target_link_libraries(bench_pdf_to_tiff PRIVATE acquisition_pdf)
  set_target_properties(bench_pdf_to_tiff PROPERTIES OUTPUT_NAME pdf-to-tiff)
endif()
