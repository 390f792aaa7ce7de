#!/usr/bin/env bash
# make lint: clang-tidy over the C++ sources (the checks in .clang-tidy), clang-format's verdict on every C++
# file, and eslint over the pages. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-tidy-16 clang-format

# clang-tidy needs the compile commands of a configured build.
cmake -S . -B build/lint -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

# clang 16 parses libstdc++ 12's <expected> only when told that concepts are complete.
tidy_args=(-p build/lint --quiet --extra-arg=-std=c++2b --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L
           --extra-arg=-Wno-unknown-warning-option)
mapfile -t sources < <(git ls-files 'src/*.cpp')
status=0
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy-16 "${tidy_args[@]}" >build/lint/tidy.log 2>&1 ||
  status=1
# Only the findings: clang counts the warnings it suppressed in system headers for every file.
grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' build/lint/tidy.log || true

mapfile -t formatted < <(git ls-files 'src/*.cpp' 'src/*.h' 'src/*.c' 'tests/*.cpp' 'tests/*.h' 'tests/*.c')
clang-format --dry-run --Werror "${formatted[@]}" || status=1

(cd tests/ui && npm ci --no-audit --no-fund --silent)
tests/ui/node_modules/.bin/eslint --config tests/ui/eslint.config.mjs ui/ || status=1
exit $status
