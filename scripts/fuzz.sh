#!/usr/bin/env bash
# Fuzzes, for the given number of seconds each (default 60), the readers of files other programs
# write: the Format reader, seeded with the media fixtures; the settings store's text, seeded with
# registry exports; the job-state read-back and the shared list's reading, seeded with job lists.
# Inputs that once failed are kept as seeds in tests/fuzz/seeds/<target>. With libFuzzer where
# clang is installed, else with a random mutator built with g++. Both builds carry AddressSanitizer
# and UBSan, so a fault stops the run. FUZZ_OUT names the folder the programs go to (default
# build/fuzz). Not part of CI.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out="${FUZZ_OUT:-build/fuzz}"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=all)
common=()
for f in common/*.cpp; do
    [[ "$f" == *_win32.cpp ]] || common+=("$f")
done

fuzz() {  # name, seed folders (separated by spaces), sources...
    local name="$1" seeds=()
    for folder in $2; do
        [ -d "$folder" ] && seeds+=("$folder"/*)
    done
    seeds+=("tests/fuzz/seeds/${name%_fuzz}"/*)
    shift 2
    if command -v clang++ >/dev/null 2>&1; then
        clang++ "${flags[@]}" -fsanitize=fuzzer "$@" "${common[@]}" -o "$out/$name"
        local corpus="$out/corpus-$name"
        mkdir -p "$corpus"
        cp "${seeds[@]}" "$corpus/"
        if ! "$out/$name" -max_total_time="$seconds" -max_len=65536 "$corpus" >"$out/$name.log" 2>&1; then
            tail -40 "$out/$name.log"
            exit 1
        fi
        tail -1 "$out/$name.log"
    else
        g++ "${flags[@]}" "$@" "${common[@]}" tests/fuzz/mutate_main.cpp -o "$out/$name"
        "$out/$name" "$seconds" "${seeds[@]}"
    fi
}

fuzz format_fuzz tests/data/media tests/fuzz/format_fuzz.cpp media/format.cpp
fuzz regtext_fuzz tests/data/reg tests/fuzz/regtext_fuzz.cpp settings/regtext.cpp settings/keytree.cpp \
    settings/store.cpp
jobs=(jobs/jobstatus.cpp jobs/sharedlist.cpp jobs/jobwriter.cpp jobs/vcfs.cpp)
fuzz jobstatus_fuzz tests/data/vdub tests/fuzz/jobstatus_fuzz.cpp "${jobs[@]}"
fuzz sharedlist_fuzz tests/data/vdub tests/fuzz/sharedlist_fuzz.cpp "${jobs[@]}" batch/listpolicy.cpp
