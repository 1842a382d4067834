# Shared build settings and the two helpers every folder uses:
#   tonaric_library(<target> [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE_REGEX <re>])
#   tonaric_test(<target> [LIBS ...] [LABELS ...] [TSAN] [PROPERTIES <test properties>...])

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(tonaric_warnings INTERFACE)
target_compile_options(tonaric_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<BOOL:${TONARIC_WERROR}>:-Werror>)

if(TONARIC_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TONARIC_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TONARIC_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TONARIC_SANITIZE must be '', 'address' or 'thread'")
endif()

find_package(Threads REQUIRED)
include(TonaricDeps)

function(tonaric_library name)
  cmake_parse_arguments(A "" "EXCLUDE_REGEX" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(A_EXCLUDE_REGEX)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE_REGEX}")
  endif()
  if(NOT srcs)
    # a folder that has only headers so far
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS} tonaric_warnings)
endfunction()

if(NOT TARGET tonaric_tests)
  add_custom_target(tonaric_tests)
  # Generated audio fixtures; tests find them through TONARIC_FIXTURES.
  set(TONARIC_FIXTURES_DIR ${PROJECT_BINARY_DIR}/fixtures)
  file(GLOB fixture_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fixtures.d/*.sh)
  add_custom_target(tonaric_fixtures
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fixtures.sh ${TONARIC_FIXTURES_DIR}
    COMMENT "Generating audio fixtures" VERBATIM)
endif()

# One GoogleTest executable from every .cpp under the calling folder. Each test case runs
# in its own process with a fresh TONARIC_HOME (see tests/support/TestMain.cpp).
function(tonaric_test name)
  cmake_parse_arguments(A "TSAN" "" "LIBS;LABELS;PROPERTIES" ${ARGN})
  if(TONARIC_TSAN_ONLY AND NOT A_TSAN)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} tonaric_test_main GTest::gtest GTest::gmock tonaric_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test main sets TONARIC_SOURCE_DIR, TONARIC_BUILD_DIR and TONARIC_FIXTURES (unless the
  # environment already has them): ctest hands a discovered test only part of an ENVIRONMENT list.
  set(labels ${A_LABELS})
  if(A_TSAN)
    list(APPEND labels tsan)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 300 ${A_PROPERTIES})
  add_dependencies(${name} tonaric_fixtures)
  add_dependencies(tonaric_tests ${name})
endfunction()
