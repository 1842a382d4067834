# Shared build settings and the two helpers every folder uses:
#   tonaric_library(<target> [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE_REGEX <re>])
#   tonaric_test(<target> [LIBS ...] [LABELS ...] [TSAN] [SLOW] [PROPERTIES <test properties>...])

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Unity batches: each target compiles its sources a few at a time as one translation unit, so
# the heavy common headers are parsed once per batch instead of once per file. A small batch
# keeps compiler errors readable and incremental rebuilds short. File-local names (anonymous
# namespaces, statics) must therefore be unique within a target.
option(TONARIC_UNITY "Compile targets in unity batches" ON)
set(TONARIC_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${TONARIC_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TONARIC_UNITY_BATCH_SIZE})

# A fast linker where Debian has one: the sanitizer trees link dozens of large executables.
option(TONARIC_FAST_LINKER "Link with mold (or lld) when installed" ON)
if(TONARIC_FAST_LINKER)
  find_program(TONARIC_MOLD mold)
  find_program(TONARIC_LLD ld.lld)
  if(TONARIC_MOLD)
    add_link_options(-fuse-ld=mold)
  elseif(TONARIC_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

add_library(tonaric_warnings INTERFACE)
target_compile_options(tonaric_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<BOOL:${TONARIC_WERROR}>:-Werror>
  # In a unity batch a .cpp file's own classes look to GCC as if a header declared them.
  $<$<AND:$<BOOL:${TONARIC_UNITY}>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)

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
# in its own process with a fresh TONARIC_HOME (see tests/support/TestMain.cpp). SLOW marks
# an executable whose cases wait on real time (sound, servers, child programs): ctest starts
# them first, so the last test to start is never a long one.
function(tonaric_test name)
  cmake_parse_arguments(A "TSAN;SLOW" "" "LIBS;LABELS;PROPERTIES" ${ARGN})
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
  set(cost 1)
  if(A_SLOW)
    set(cost 100)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 300 COST ${cost} ${A_PROPERTIES})
  add_dependencies(${name} tonaric_fixtures)
  add_dependencies(tonaric_tests ${name})
endfunction()
