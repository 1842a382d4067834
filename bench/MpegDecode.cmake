target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_audiolib)
target_compile_definitions(${BENCH_TARGET} PRIVATE TONARIC_FIXTURES_DEFAULT="${PROJECT_BINARY_DIR}/fixtures")
add_dependencies(${BENCH_TARGET} tonaric_fixtures)
# The whole processes compared: the library's own command-line decoder, and the least a C and a
# C++ program cost to start on this machine (the C library, or libstdc++ too, loaded and nothing
# run), the floors under it.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bench_empty_cxx.cpp
  "#include <iostream>\nint main(int argc, char**) { if (argc > 1) std::cout << argc; return 0; }\n")
add_executable(bench_empty_cxx ${CMAKE_CURRENT_BINARY_DIR}/bench_empty_cxx.cpp)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bench_empty_c.c "int main(void) { return 0; }\n")
add_executable(bench_empty_c ${CMAKE_CURRENT_BINARY_DIR}/bench_empty_c.c)
add_dependencies(${BENCH_TARGET} tonal-decode bench_empty_cxx bench_empty_c)
target_compile_definitions(${BENCH_TARGET} PRIVATE TONAL_DECODE_PROGRAM="$<TARGET_FILE:tonal-decode>"
  EMPTY_CXX_PROGRAM="$<TARGET_FILE:bench_empty_cxx>" EMPTY_C_PROGRAM="$<TARGET_FILE:bench_empty_c>")
