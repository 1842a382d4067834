target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_audiolib)
target_compile_definitions(${BENCH_TARGET} PRIVATE TONARIC_FIXTURES_DEFAULT="${PROJECT_BINARY_DIR}/fixtures")
