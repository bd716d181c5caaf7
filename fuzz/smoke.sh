#!/usr/bin/env bash
# A short fuzz run: builds every fuzz/*_fuzz.cpp with clang++, libFuzzer and the address and
# undefined-behaviour sanitizers in a build folder of its own, then runs every target at once for
# FUZZ_SECONDS (30) on a copy of its seeds in fuzz/corpus/<target>/. A crash, a sanitizer
# report or any other non-zero exit fails the run. The repository's corpus is never written.
#   FUZZ_BUILD    build folder (default build-fuzz)
#   FUZZ_SECONDS  seconds per target, all of them at once (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}

# True when clang++ can build and link a libFuzzer target with both sanitizers.
can_build_fuzzers() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local probe
    probe=$(mktemp -d)
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
    local result=0
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 || result=1
    rm -rf "$probe"
    return $result
}

if ! can_build_fuzzers; then
    echo "fuzz: installing clang and its sanitizer runtime"
    export DEBIAN_FRONTEND=noninteractive
    timeout 300 apt-get update -q
    if ! command -v clang++ >/dev/null 2>&1; then
        timeout 300 apt-get install -y -q clang
    fi
    major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
    timeout 300 apt-get install -y -q "libclang-rt-${major}-dev" || timeout 300 apt-get install -y -q libclang-rt-dev
    can_build_fuzzers || { echo "fuzz: clang++ still cannot build a libFuzzer target" >&2; exit 1; }
fi

targets=()
for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets found" >&2
    exit 1
fi

# A build folder keeps the generator it was made with.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVISTRIM_FUZZ=ON -DVISTRIM_TESTS=OFF -DVISTRIM_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
binaries=$(cd "$build/fuzz" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each target runs on one core, so all of them run at once; their reports follow in order.
for target in "${targets[@]}"; do
    corpus="$work/$target/corpus"
    mkdir -p "$corpus"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -R "fuzz/corpus/$target/." "$corpus/"
    else
        echo "fuzz: $target has no seeds in fuzz/corpus/$target; starting from nothing"
    fi
    echo "fuzz: $target for ${seconds}s on $(find "$corpus" -type f | wc -l) seeds"
    # The corpus is named by its full path: a harness may change its working folder. The
    # whole-pass harness works in a folder of its own under TMPDIR, here inside the run's own
    # folder, so that it goes with the run and no other run sees it.
    mkdir -p "$work/$target/tmp"
    (
        status=0
        cd "$work/$target" && TMPDIR="$work/$target/tmp" "$binaries/$target" -max_total_time="$seconds" -timeout=20 \
            -rss_limit_mb=2048 -artifact_prefix="$work/$target/" -print_final_stats=1 "$corpus" >log 2>&1 || status=$?
        echo $status >"$work/$target/status"
    ) &
done
wait

failed=0
for target in "${targets[@]}"; do
    log="$work/$target/log"
    status=$(cat "$work/$target/status" 2>/dev/null || echo 1)
    if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
        echo "fuzz: $target FAILED (exit status $status)" >&2
        tail -n 60 "$log" >&2
        for artifact in "$work/$target"/crash-* "$work/$target"/timeout-* "$work/$target"/leak-* "$work/$target"/oom-*; do
            [ -f "$artifact" ] || continue
            echo "fuzz: input that failed, as hex:" >&2
            od -A d -t x1 "$artifact" | head -n 40 >&2
        done
        failed=1
    else
        echo "fuzz: $target"
        grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
    fi
done
exit $failed
