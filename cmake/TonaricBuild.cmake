# Shared build settings and the two helpers every folder uses:
#   tonaric_library(<target> [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE_REGEX <re>])
#   tonaric_test(<target> [LIBS ...] [LABELS ...] [TSAN] [SLOW] [EXCLUDE_REGEX <re>] [PROPERTIES <test properties>...])

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Unity batches: each target compiles its sources a few at a time as one translation unit, so
# the heavy common headers are parsed once per batch instead of once per file, and the inline
# functions and templates they share are instrumented and compiled once per batch. Batches of
# up to 16 files cost 13-14 % less CPU than batches of 8 (a test batch and a screens batch in
# the AddressSanitizer tree), and batches of up to 32 another 13 % (two screens batches: 101 s
# against 116 s of CPU), which a two-core machine feels most; a batch of 32 screens takes about
# 2 GB to compile. Batches of up to 64 saved nothing more: a cold two-core build of the
# AddressSanitizer tree took 2 770 s of compile jobs against 2 735 s with 32. A target's files
# are spread evenly over its batches. File-local names
# (anonymous namespaces, statics) must therefore be unique within a target.
option(TONARIC_UNITY "Compile targets in unity batches" ON)
set(TONARIC_UNITY_BATCH_SIZE 32 CACHE STRING "Most source files per unity batch")
# The batches name their files relative to the checkout, so the compiler cache can
# reuse a batch compiled in another clone of the same commit (CMake's own unity build
# includes each file by its absolute path, so a second clone missed the cache).
function(tonaric_unity_sources target)
  get_target_property(srcs ${target} SOURCES)
  set(cxx "")
  set(c "")
  foreach(s IN LISTS srcs)
    get_source_file_property(alone ${s} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    if(s MATCHES "\\.cpp$")
      list(APPEND cxx ${s})
    elseif(s MATCHES "\\.c$")
      list(APPEND c ${s})
    endif()
  endforeach()
  set(unity_srcs "")
  foreach(lang cxx c)
    set(files ${${lang}})
    list(LENGTH files n)
    if(n LESS 2)
      continue()
    endif()
    if(lang STREQUAL "cxx")
      set(ext cpp)
    else()
      set(ext c)
    endif()
    # As few batches as the size allows, their files spread evenly (17 files: 9 and 8).
    math(EXPR batches "(${n} + ${TONARIC_UNITY_BATCH_SIZE} - 1) / ${TONARIC_UNITY_BATCH_SIZE}")
    math(EXPR per_batch "(${n} + ${batches} - 1) / ${batches}")
    set(batch 0)
    set(count 0)
    set(body "")
    foreach(f IN LISTS files)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      string(APPEND body "#include \"${rel}\"\n")
      math(EXPR count "${count} + 1")
      if(count EQUAL per_batch)
        set(out ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.${ext})
        file(CONFIGURE OUTPUT ${out} CONTENT "${body}" @ONLY)
        list(APPEND unity_srcs ${out})
        math(EXPR batch "${batch} + 1")
        set(count 0)
        set(body "")
      endif()
    endforeach()
    if(count GREATER 0)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.${ext})
      file(CONFIGURE OUTPUT ${out} CONTENT "${body}" @ONLY)
      list(APPEND unity_srcs ${out})
    endif()
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  target_sources(${target} PRIVATE ${unity_srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()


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

# A program records only the shared libraries it calls: one that links a folder for part of it
# does not load, at every start, the libraries of the parts it never uses.
add_link_options(LINKER:--as-needed)

add_library(tonaric_warnings INTERFACE)
target_compile_options(tonaric_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<BOOL:${TONARIC_WERROR}>:-Werror>
  # GCC 12 at -O2 and above warns of overlapping copies inside the standard library's own
  # string concatenation ("v" + std::to_string(n)), and of uninitialised reads inside its
  # string and optional code once inlined into a caller (an optional string reset, then
  # compared): false alarms of that compiler, kept as warnings so that they do not stop a
  # build that treats warnings as errors.
  "$<$<AND:$<BOOL:${TONARIC_WERROR}>,$<CXX_COMPILER_ID:GNU>>:-Wno-error=restrict;-Wno-error=maybe-uninitialized>"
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

# The sanitizer trees link their programs at a fixed address. Every test case starts its
# executable afresh, and a position-independent one (the default) first has the loader apply
# a relocation to each pointer in its data: over a million in a large test program, most of
# them the sanitizers' own records of globals and check sites, which cost 0.3 s of CPU per
# start. Linked at a fixed address they are resolved once, at link time. The checks are the
# same; release builds stay position-independent.
if(NOT TONARIC_SANITIZE STREQUAL "")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The harness around the product code (tests, their support library, benchmarks, fuzz replays)
# is most of what the AddressSanitizer tree compiles, and its test files instantiate GoogleTest's
# and GoogleMock's templates by the thousand. There, UBSan's vptr check and -O1 together triple
# the compile time of a file (57 s against 13 s for a large test batch) while the checks that
# matter run in the product code, which keeps -O1 and every UBSan check. UBSan's null and
# alignment checks guard every member access and reference binding, which GoogleTest's macros
# do by the thousand: in the harness they cost a third of a test batch's compile time (46 s
# against 31 s of CPU for the largest batch), and a null access there still stops the test as
# AddressSanitizer's SEGV report. UBSan's remaining checks (overflow, shifts, bounds, object
# size, enums and bools, unreachable code) cost a large test batch another 13-23 % of its
# compile time (34.0 against 38.9 s, 37.5 against 49.1 s of CPU, side by side), for code whose
# arithmetic is the test's own: the harness keeps AddressSanitizer (every memory check,
# use-after-scope included) and leaves UBSan to the product code. Called at the top of each
# harness folder. ThreadSanitizer files compile faster at -O1, so that tree keeps it.
# In both sanitizer trees the harness carries no debug information: its line tables cost a
# test batch 30 % of its compile time (61 s against 43 s of CPU for a large batch) and make
# the links heavier, while a failed assertion names its file and line by itself and a
# sanitizer report still shows the harness's functions by name and the product code's frames
# with their lines.
# tonaric_harness_target(<target>) gives the same flags to one harness program that lives
# beside product code (tools/).
# The product code keeps -O1 and UBSan's checks, but for null and alignment in the
# AddressSanitizer tree: they guard every member access and reference binding, and cost a
# product batch a quarter of its compile time (59 s against 43 s of CPU for a screens batch),
# while a null access still stops the program as AddressSanitizer's SEGV report. The code that
# reads numbers out of file and stream bytes (the audio library and the platform's audio
# layer) keeps them, as the place where a misaligned read would come from (ALL_UBSAN below).
# The screens (src/ViewControllers, the largest folder: a sixth of that tree's compile time)
# are built there at -O0, a third less again: they put views and rows together, and the tests
# that drive them spend their time in the UI kit, the store and the sound, which keep -O1.
# The ThreadSanitizer tree builds the screens only for the car's tests, and at -O0 a screens
# batch compiles 16 % faster there too.
set(TONARIC_PRODUCT_FLAGS "")
set(TONARIC_SCREENS_FLAGS "")
if(TONARIC_SANITIZE STREQUAL "address")
  list(APPEND TONARIC_PRODUCT_FLAGS -fno-sanitize=null,alignment)
endif()
if(NOT TONARIC_SANITIZE STREQUAL "")
  list(APPEND TONARIC_SCREENS_FLAGS -O0)
endif()

set(TONARIC_HARNESS_FLAGS "")
if(TONARIC_SANITIZE STREQUAL "address")
  list(APPEND TONARIC_HARNESS_FLAGS -O0 -fno-sanitize=undefined)
endif()
if(NOT TONARIC_SANITIZE STREQUAL "")
  list(APPEND TONARIC_HARNESS_FLAGS -g0)
endif()
macro(tonaric_harness_flags)
  add_compile_options(${TONARIC_HARNESS_FLAGS})
endmacro()
function(tonaric_harness_target target)
  target_compile_options(${target} PRIVATE ${TONARIC_HARNESS_FLAGS})
endfunction()

find_package(Threads REQUIRED)
include(TonaricDeps)

#
# UNBATCHED names source files (relative to the folder) compiled as objects of their own, outside
# the unity batches: a file that alone needs a large shared library (text handling, property lists,
# XML), so that a program using the rest of the folder does not link that file, nor the library.
# ALL_UBSAN keeps every UBSan check in the AddressSanitizer tree (see TONARIC_PRODUCT_FLAGS).
function(tonaric_library name)
  cmake_parse_arguments(A "ALL_UBSAN" "EXCLUDE_REGEX" "DEPS;PRIVATE_DEPS;UNBATCHED" ${ARGN})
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
  foreach(f IN LISTS A_UNBATCHED)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads PRIVATE ${A_PRIVATE_DEPS} tonaric_warnings)
  if(NOT A_ALL_UBSAN)
    target_compile_options(${name} PRIVATE ${TONARIC_PRODUCT_FLAGS})
  endif()
  if(TONARIC_UNITY)
    tonaric_unity_sources(${name})
  endif()
endfunction()

if(NOT TARGET tonaric_tests)
  add_custom_target(tonaric_tests)
  # Generated audio fixtures; tests find them through TONARIC_FIXTURES. A second tree of the
  # same checkout can point at the first one's (the test script's ThreadSanitizer tree does):
  # the generator keeps the files it finds, so they are made once.
  set(TONARIC_FIXTURES_DIR ${PROJECT_BINARY_DIR}/fixtures CACHE PATH "Where the generated audio fixtures go")
  file(GLOB fixture_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/fixtures.d/*.sh)
  add_custom_target(tonaric_fixtures
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fixtures.sh ${TONARIC_FIXTURES_DIR}
    COMMENT "Generating audio fixtures" VERBATIM)
endif()

# One GoogleTest executable from every .cpp under the calling folder. SLOW marks an executable
# whose cases wait on real time (sound, servers, child programs): ctest starts them first, so
# the last test to start is never a long one.
#
# The cases of an executable run a shard at a time: ctest runs `<name>/<i>of<n>`, the i-th of
# n processes that each run every n-th case (GoogleTest's GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX), so a case pays no process start and exit of its own (about half a second
# of CPU under the sanitizers), while ctest -j still spreads the shards over the cores. Each
# case still gets a fresh TONARIC_HOME and its environment put back (tests/support/TestMain.cpp).
# The shard count follows the number of cases in the sources (SHARD_CASES per shard, fewer
# for SLOW executables), or SHARDS <n>. A program whose cases reach process-wide objects drops
# them at the end of every case (tests/support/CaseEnd.h). PER_CASE keeps one ctest test, and
# one process, per case: for an executable whose cases cannot share a process (say why beside
# it). Every process writes its results to test-results/ in the build tree, where
# scripts/test.sh counts them; a process that dies inside a case leaves that case's name in
# <report>.running.
# TONARIC_TEST_PER_CASE=ON registers every executable per case (`ctest -R Suite.Case`).
option(TONARIC_TEST_PER_CASE "Register each GoogleTest case as a ctest test of its own" OFF)
set(TONARIC_TEST_SHARD_CASES 40 CACHE STRING "GoogleTest cases per ctest shard (SLOW executables: a fifth)")
set(TONARIC_TEST_RESULTS ${PROJECT_BINARY_DIR}/test-results)
function(tonaric_test name)
  cmake_parse_arguments(A "TSAN;SLOW;PER_CASE" "EXCLUDE_REGEX;SHARDS" "LIBS;LABELS;PROPERTIES" ${ARGN})
  if(TONARIC_TSAN_ONLY AND NOT A_TSAN)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(A_EXCLUDE_REGEX)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE_REGEX}")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} tonaric_test_main GTest::gtest GTest::gmock tonaric_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(TONARIC_UNITY)
    tonaric_unity_sources(${name})
  endif()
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
  if(A_PER_CASE OR TONARIC_TEST_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      XML_OUTPUT_DIR ${TONARIC_TEST_RESULTS}
      PROPERTIES LABELS "${labels}" TIMEOUT 300 COST ${cost} ${A_PROPERTIES})
  else()
    # Cases in the sources (a parameterised one counts once).
    set(cases 0)
    foreach(f IN LISTS srcs)
      file(STRINGS ${f} defs REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(LENGTH defs n)
      math(EXPR cases "${cases} + ${n}")
    endforeach()
    set(per_shard ${TONARIC_TEST_SHARD_CASES})
    if(A_SLOW)
      math(EXPR per_shard "(${per_shard} + 4) / 5")
    endif()
    if(A_SHARDS)
      set(shards ${A_SHARDS})
    else()
      math(EXPR shards "(${cases} + ${per_shard} - 1) / ${per_shard}")
      if(shards LESS 1)
        set(shards 1)
      endif()
    endif()
    # A shard may wait as long as its cases together could: five minutes, as a case alone
    # had, plus a minute (SLOW: two) for each case it runs.
    math(EXPR shard_cases "(${cases} + ${shards} - 1) / ${shards}")
    set(per_case 60)
    if(A_SLOW)
      set(per_case 120)
    endif()
    math(EXPR timeout "300 + ${shard_cases} * ${per_case}")
    # A SLOW executable's shards start first; among the rest, the larger shards do.
    if(NOT A_SLOW)
      set(cost ${shard_cases})
    else()
      math(EXPR cost "1000 + ${shard_cases}")
    endif()
    foreach(i RANGE 1 ${shards})
      math(EXPR index "${i} - 1")
      set(test ${name}/${i}of${shards})
      add_test(NAME ${test}
        COMMAND ${name} --gtest_output=xml:${TONARIC_TEST_RESULTS}/${name}.${i}of${shards}.xml)
      set_tests_properties(${test} PROPERTIES
        LABELS "${labels}" TIMEOUT ${timeout} COST ${cost} ${A_PROPERTIES})
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
    endforeach()
  endif()
  add_dependencies(${name} tonaric_fixtures)
  add_dependencies(tonaric_tests ${name})
endfunction()
