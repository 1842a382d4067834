# The loopback fake server of the test helpers is compiled in, so that the benchmark builds
# also where the tests are switched off.
file(GLOB harvest_bench_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/lib/*.cpp)
target_sources(${BENCH_TARGET} PRIVATE ${harvest_bench_support})
find_package(Threads REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_model tonaric_platform_cast dep::ssl Threads::Threads)
