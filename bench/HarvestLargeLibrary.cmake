# The loopback fake server of the test helpers is compiled in, as for the harvest benchmark.
file(GLOB browse_bench_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/lib/*.cpp)
target_sources(${BENCH_TARGET} PRIVATE ${browse_bench_support})
find_package(Threads REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_viewcontrollers tonaric_model tonaric_platform_cast dep::ssl Threads::Threads)
