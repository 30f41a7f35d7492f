#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz, built in their own clang directory.
#   scripts/fuzz.sh build  BUILD_DIR JOBS     configure (clang-14) and build them
#   scripts/fuzz.sh corpus BUILD_DIR          run each target once over its seed corpus
#                                             (exit 77 when the targets are not built)
#   scripts/fuzz.sh run    BUILD_DIR SECONDS  fuzz each target for SECONDS (nice),
#                                             then list executions and findings
# Seeds live in tests/fuzz/corpus/<target>/; new inputs a run finds go to
# BUILD_DIR/corpus/<target>/ and crashes to BUILD_DIR/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:?usage: fuzz.sh build|corpus|run BUILD_DIR [JOBS|SECONDS]}
dir=${2:-build-fuzz}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets() {
  for src in tests/fuzz/*_fuzz.cpp; do basename "$src" .cpp; done
}

case "$mode" in
  build)
    jobs=${3:-2}
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DPALVORIA_FUZZ=ON -DPALVORIA_TESTS=OFF -DPALVORIA_E2E=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target fuzz_targets
    ;;
  corpus)
    status=0
    for t in $(targets); do
      if [ ! -x "$dir/$t" ]; then
        echo "fuzz corpus: $dir/$t is not built (make fuzz-build); skipped"
        exit 77
      fi
    done
    for t in $(targets); do
      seeds=(tests/fuzz/corpus/"$t"/*)
      if [ ! -e "${seeds[0]}" ]; then
        echo "fuzz corpus: $t has no seeds" >&2
        status=1
        continue
      fi
      if "$dir/$t" -runs=1 "${seeds[@]}" >"$dir/$t.corpus.log" 2>&1; then
        echo "fuzz corpus: $t passed ${#seeds[@]} inputs"
      else
        echo "fuzz corpus: $t FAILED (see $dir/$t.corpus.log)" >&2
        tail -n 30 "$dir/$t.corpus.log" >&2
        status=1
      fi
    done
    exit $status
    ;;
  run)
    seconds=${3:-60}
    status=0
    for t in $(targets); do
      rm -rf "$dir/findings/$t"
      mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
      log="$dir/$t.fuzz.log"
      echo "fuzzing $t for ${seconds}s ..."
      nice -n 10 "$dir/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
        "$dir/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1 || true
      execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
      found=$(find "$dir/findings/$t" -type f | wc -l)
      echo "  $t: ${execs} executions, ${found} findings"
      if [ "$found" -gt 0 ]; then
        find "$dir/findings/$t" -type f | sed 's/^/    /'
        grep -m1 -A3 'ERROR\|fuzz:' "$log" | sed 's/^/    /' || true
        status=1
      fi
    done
    exit $status
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
