#!/usr/bin/env bash
# Fuzzes the Format reader for the given number of seconds (default 60), seeded with the media
# fixtures: with libFuzzer where clang is installed, else with a random mutator built with g++.
# Both builds carry AddressSanitizer and UBSan, so a fault stops the run. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out="build/fuzz"
mkdir -p "$out"
sources=(tests/fuzz/format_fuzz.cpp media/format.cpp common/platform_posix.cpp common/errors.cpp common/paths.cpp)
flags=(-std=c++20 -O1 -g -I. -fsanitize=address,undefined -fno-sanitize-recover=all)
if command -v clang++ >/dev/null 2>&1; then
    clang++ "${flags[@]}" -fsanitize=fuzzer "${sources[@]}" -o "$out/format_fuzz"
    corpus="$out/corpus"
    mkdir -p "$corpus"
    cp tests/data/media/* "$corpus/"
    if ! "$out/format_fuzz" -max_total_time="$seconds" -max_len=65536 "$corpus" >"$out/log" 2>&1; then
        tail -40 "$out/log"
        exit 1
    fi
    tail -1 "$out/log"
else
    g++ "${flags[@]}" "${sources[@]}" tests/fuzz/mutate_main.cpp -o "$out/format_fuzz"
    "$out/format_fuzz" "$seconds" tests/data/media/*
fi
