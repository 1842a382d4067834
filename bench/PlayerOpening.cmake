# The program's app itself (all of it but its main), over the loopback fake server of the test
# helpers.
file(GLOB player_opening_app CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/*.cpp)
list(FILTER player_opening_app EXCLUDE REGEX ".*/main\\.cpp$")
file(GLOB player_opening_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/lib/*.cpp)
target_sources(${BENCH_TARGET} PRIVATE ${player_opening_app} ${player_opening_support})
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/app)
find_package(Threads REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE tonaric_application tonaric_viewcontrollers tonaric_carplaysupport tonaric_platform_ui_web
                      tonaric_deeplinks tonaric_logging tonaric_platform_media tonaric_platform_cast dep::alsa dep::ssl Threads::Threads)
