# The loopback fake server of the test helpers is compiled in; the program it starts is the
# tonaric executable of the same build tree, built with it.
file(GLOB program_bench_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/lib/*.cpp)
target_sources(${BENCH_TARGET} PRIVATE ${program_bench_support})
find_package(Threads REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_platform_cast dep::ssl Threads::Threads)
add_dependencies(${BENCH_TARGET} tonaric)
