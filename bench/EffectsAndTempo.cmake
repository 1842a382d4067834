target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_audiolib)
# FFTW is measured beside the library's own FFT; nothing else links it.
pkg_check_modules(BENCH_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::BENCH_FFTW3F)
