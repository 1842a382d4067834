target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_model tonaric_viewcontrollers dep::sqlite3)
