#!/usr/bin/env bash
# fuzz.sh - runs every registered fuzz target (add_fuzz_target in CMake)
# with clang's libFuzzer, AddressSanitizer and UBSan, and prints what each
# run did: inputs tried, edges covered, corpus size, peak memory and
# findings.  Every target runs within the limits add_fuzz_target gives it.
#
#   scripts/fuzz.sh [--time SECONDS | --runs N] [--runs-for TARGET N]...
#                   [--seed S] [--jobs N] [TARGET...]
#
# --time runs each target that long (default 300 s), --runs for a fixed
# number of inputs, --runs-for gives one target a number of its own (a
# slow one, say); --seed fixes libFuzzer's random seed (CI does, so its
# runs repeat); --jobs runs that many targets at once (default: all).
# The build goes to FUZZ_BUILD_DIR (default build-fuzz).  What a target
# finds goes to FUZZ_BUILD_DIR/findings/TARGET/, and the inputs it found
# interesting to FUZZ_BUILD_DIR/corpus/TARGET/, which later runs start from.
# The exit status is 1 when anything was found.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/packages.sh"
loader_install_packages

limit=(-max_total_time=300)
seed=()
jobs=0
wanted=()
declare -A runs_for=()
while [ $# -gt 0 ]; do
    case "$1" in
        --time) limit=(-max_total_time="$2"); shift 2 ;;
        --runs) limit=(-runs="$2"); shift 2 ;;
        --runs-for) runs_for[$2]=$3; shift 3 ;;
        --seed) seed=(-seed="$2"); shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        -h|--help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) wanted+=("$1"); shift ;;
    esac
done

build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DLOADER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets >/dev/null

registry=$build/fuzz_targets
if [ ${#wanted[@]} -eq 0 ]; then
    for f in "$registry"/*; do wanted+=("$(basename "$f")"); done
fi

# Each target runs within the limits add_fuzz_target gave it: inputs as
# large as the tool reads (-max_len), its memory and a single allocation
# (-rss_limit_mb, -malloc_limit_mb: past them is a finding), the time an
# input may take (-timeout), and AddressSanitizer's options where the
# tool's own limits must keep its memory down.
run_one() {
    local name=$1 program="" dirs=() inputs="" dict=() limits=() asan=${ASAN_OPTIONS:-}
    local kind path
    [ -f "$registry/$name" ] || { echo "fuzz.sh: there is no fuzz target \"$name\"" >&2; return 2; }
    while read -r kind path; do
        case "$kind" in
            program) program=$path ;;
            limits) read -r -a limits <<<"$path" ;;
            asan_options) asan=$path ;;
            seeds) dirs+=("$path") ;;
            input) inputs=${inputs:+$inputs,}$path ;;
            dict) dict=(-dict="$path") ;;
        esac
    done <"$registry/$name"
    local corpus=$build/corpus/$name findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    local own_limit=("${limit[@]}")
    [ -n "${runs_for[$name]:-}" ] && own_limit=(-runs="${runs_for[$name]}")
    (cd "$findings" && ASAN_OPTIONS=$asan "$program" "${own_limit[@]}" "${limits[@]}" ${seed[@]+"${seed[@]}"} \
        ${dict[@]+"${dict[@]}"} -print_final_stats=1 -artifact_prefix="$findings/" \
        ${inputs:+-seed_inputs="$inputs"} "$corpus" "${dirs[@]}") >"$build/$name.log" 2>&1 || true
}

pids=()
for name in "${wanted[@]}"; do
    run_one "$name" &
    pids+=($!)
    if [ "$jobs" -gt 0 ] && [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}"
        pids=("${pids[@]:1}")
    fi
done
wait

status=0
printf '%-11s %11s %10s %16s %8s %8s %9s\n' target inputs seconds "edges covered" corpus "peak MB" findings
for name in "${wanted[@]}"; do
    log=$build/$name.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    # -a: a log may hold an input's raw bytes
    edges=$(grep -ao 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    total=$(sed -n 's/^INFO: Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n 1)
    corpus=$(find "$build/corpus/$name" -type f | wc -l)
    found=$(find "$build/findings/$name" -type f | wc -l)
    [ "$found" -gt 0 ] && status=1
    if [ -z "$runs" ]; then
        echo "$name: the run did not finish; see $log" >&2
        status=1
        continue
    fi
    printf '%-11s %11s %10s %16s %8s %8s %9s\n' "$name" "$runs" "${seconds:-?}" "${edges:-?} of ${total:-?}" \
        "$corpus" "${peak:-?}" "$found"
done
if [ "$status" -ne 0 ]; then
    echo "Findings (inputs that crash, leak, hang or break a check) are in $build/findings/; logs in $build/*.log."
fi
exit "$status"
