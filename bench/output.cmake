# Output benchmarks: one 66-column result row into workbooks of growing size, and the batch
# scorer's workbook output of 5000 rows.
add_executable(bench_output ${CMAKE_CURRENT_LIST_DIR}/bench_output.cpp)
target_link_libraries(bench_output PRIVATE output benchmark::benchmark Qt6::Core)
