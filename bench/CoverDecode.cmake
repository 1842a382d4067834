# The image codecs and the cache's cover conversion, with the encoders that make the pictures.
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_cache_requests tonaric_platform_graphics dep::png dep::jpeg)
