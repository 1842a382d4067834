#!/usr/bin/env bash
# Configures, builds and runs every test: the whole suite under AddressSanitizer + UBSan, the
# concurrency tests again under ThreadSanitizer. Prints build and test wall times at the end.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh -R regex   only matching tests, both builds
# ctest runs each test executable as a few shards (test_model/3of8: the third of eight processes,
# each running every eighth case), so -R matches executables and shards. With
# TONARIC_TEST_PER_CASE=1 every GoogleTest case is a ctest test of its own, named Suite.Case,
# and -R picks single cases. After each tree's ctest summary comes the count of GoogleTest
# cases run, passed, failed and skipped; the names of failed cases close the output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="${TONARIC_JOBS:-$(nproc)}"
ctest_args=("$@")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# The compiler cache keys objects by paths relative to the checkout, so a second clone of the
# same commit (another CI run on this machine) reuses what the first one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
# Sanitizer trees carry line tables only: enough for every report's file and line, and a
# quarter less compile time than full debug information.
flags="-O1 -g1"
per_case=OFF
if [[ "${TONARIC_TEST_PER_CASE:-0}" != 0 ]]; then per_case=ON; fi

now() { date +%s; }
times=()

# The benchmarks are an eighth of the address-sanitizer tree's compile time and no test runs
# them: CI (CI=true) leaves them out unless TONARIC_BENCH=ON asks for them; a run at a desk
# builds them, so that a change that breaks one is seen there.
bench="${TONARIC_BENCH:-$([[ "${CI:-}" == true ]] && echo OFF || echo ON)}"

t0=$(now)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DCMAKE_C_FLAGS_DEBUG="$flags" -DTONARIC_SANITIZE=address -DTONARIC_TEST_PER_CASE=$per_case \
  -DTONARIC_BUILD_BENCH="$bench" -DTONARIC_BROWSER_PROCESSORS=$(( jobs >= 4 ? 2 : 1 )) >/dev/null
cmake --build build/asan -j "$jobs"
t1=$(now); times+=("build asan: $((t1 - t0)) s")
# The ThreadSanitizer tree is built while the AddressSanitizer tests run, as the idle scheduling
# class: the tests wait on servers, the browser and sound played in real time, and the build
# takes only the CPU time they leave (SCHED_IDLE: the tests never wait behind it).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DCMAKE_C_FLAGS_DEBUG="$flags" -DTONARIC_SANITIZE=thread -DTONARIC_TSAN_ONLY=ON \
  -DTONARIC_BUILD_BENCH=OFF -DTONARIC_TEST_PER_CASE=$per_case \
  -DTONARIC_FIXTURES_DIR="$root/build/asan/fixtures" >/dev/null
idle=()
if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0); else idle=(nice -n 19); fi
tsan_log="build/tsan/build.log"
rm -f build/tsan/build.status build/tsan/build.end
( "${idle[@]}" cmake --build build/tsan -j "$jobs" --target tonaric_tests >"$tsan_log" 2>&1
  echo $? >build/tsan/build.status; echo "$(now)" >build/tsan/build.end ) &
tsan_build=$!
status=0
failed_cases="$(mktemp)"
trap 'rm -f "$failed_cases"' EXIT
# Runs one tree's tests, `$2` at a time, then counts its GoogleTest cases from the reports they
# wrote.
run_tree() {
  local tree="$1" parallel="$2"
  rm -rf "build/$tree/test-results"
  (cd "build/$tree" && ctest -j "$parallel" --output-on-failure "${ctest_args[@]}") || status=1
  python3 scripts/test-summary.py "$tree" "build/$tree/test-results" "$failed_cases" || status=1
}
# Two tests a core: most of this suite waits on its servers, the browser and sound played in
# real time, and with one test a core the cores stood idle a third of the time (two cores: 706 s
# against 564 s). The tests that need whole cores say so (PROCESSORS). The ThreadSanitizer tests
# keep their cores busy and run one a core.
echo "== tests (AddressSanitizer + UBSan)"
run_tree asan $((2 * jobs))
t3=$(now); times+=("tests asan: $((t3 - t1)) s")
wait "$tsan_build" || true
t4=$(now)
times+=("build tsan: $(( $(cat build/tsan/build.end 2>/dev/null || echo "$t4") - t1 )) s beside the tests, $((t4 - t3)) s after them")
if [[ "$(cat build/tsan/build.status 2>/dev/null)" != 0 ]]; then
  echo "== the ThreadSanitizer tree did not build ($tsan_log):"
  tail -n 60 "$tsan_log"
  status=1
else
  echo "== concurrency tests (ThreadSanitizer)"
  run_tree tsan "$jobs"
fi
t5=$(now); times+=("tests tsan: $((t5 - t4)) s")

printf '%s\n' "${times[@]}"
echo "whole run: $((t5 - t0)) s"
if [[ -s "$failed_cases" ]]; then
  echo "failed GoogleTest cases:"
  sed 's/^/  /' "$failed_cases"
fi
exit $status
