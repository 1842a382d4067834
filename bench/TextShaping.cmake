target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_platform_graphics)
