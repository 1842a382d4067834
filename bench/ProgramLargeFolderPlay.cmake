# The program itself is what it measures: it is built first, and run from the build tree.
file(GLOB program_bench_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/lib/*.cpp)
target_sources(${BENCH_TARGET} PRIVATE ${program_bench_support})
find_package(Threads REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_platform_cast dep::ssl Threads::Threads)
target_compile_definitions(${BENCH_TARGET} PRIVATE TONARIC_PROGRAM_PATH="$<TARGET_FILE:tonaric>")
add_dependencies(${BENCH_TARGET} tonaric)
