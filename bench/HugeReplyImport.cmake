# The repository and its store, as the harvest bench links them.
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_model)
