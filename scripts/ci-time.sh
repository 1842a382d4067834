#!/usr/bin/env bash
# Times what CI does on a small machine: a fresh clone of a commit (default HEAD) runs CI's
# test command (.ci/run) on two cores with an empty compiler cache, and the build and test
# wall times per tree are printed at the end.
#   scripts/ci-time.sh [COMMIT] [--cores LIST] [--warm]
# --cores picks the CPUs (default 0,1; the job count follows). --warm keeps one compiler cache
# between runs ($TMPDIR/tonaric-ci-time-warm-ccache), to time a second CI run of a commit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
commit=HEAD cores=0,1 warm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --warm) warm=1; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    -*) echo "ci-time: unknown option $1" >&2; exit 2 ;;
    *) commit="$1"; shift ;;
  esac
done
sha="$(git -C "$root" rev-parse "$commit")"
ncores=$(( $(echo "$cores" | tr ',' '\n' | while IFS=- read -r a b; do echo $(( ${b:-$a} - a + 1 )); done | paste -sd+) ))
if [ "$warm" = 1 ]; then
  # A fresh clone in a new place each time, with one compiler cache kept between runs: the
  # second run of a commit shows what a CI machine that built it before reuses.
  work="$(mktemp -d "${TMPDIR:-/tmp}/tonaric-ci-time-XXXXXX")"
  export CCACHE_DIR="${TMPDIR:-/tmp}/tonaric-ci-time-warm-ccache"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/tonaric-ci-time-XXXXXX")"
  export CCACHE_DIR="$work/ccache"
fi
mkdir -p "$CCACHE_DIR"
git clone -q "$root" "$work/src"
git -C "$work/src" checkout -q "$sha"
echo "ci-time: commit $sha on CPUs $cores ($ncores jobs), ccache in $CCACHE_DIR, clone in $work/src"
start=$(date +%s)
set +e
(cd "$work/src" && CI=true TONARIC_JOBS="$ncores" taskset -c "$cores" bash scripts/test.sh) >"$work/log" 2>&1
rc=$?
set -e
end=$(date +%s)
grep -E '^(build|tests|test|whole) ' "$work/log" || true
grep -E 'tests passed|tests failed' "$work/log" || true
echo "whole run: $((end - start)) s, exit $rc (log: $work/log)"
ccache -s 2>/dev/null | grep -Ei 'hits|misses' || true
exit $rc
