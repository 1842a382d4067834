# The loopback fake server of the test helpers is compiled in, so that the benchmark builds
# also where the tests are switched off.
file(GLOB first_sample_bench_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/lib/*.cpp)
target_sources(${BENCH_TARGET} PRIVATE ${first_sample_bench_support})
find_package(Threads REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_playback_sources tonaric_cache_requests tonaric_model tonaric_platform_cast dep::ssl
  Threads::Threads)
