# make run   — install what is missing, build, start the app
# make test  — install what is missing, build, run every test suite (sanitizers included)
# make build — build only: build/sayvo, build/sayvo-cli and build/sayvo-service

CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: deps build run test test-asan test-tsan test-ui test-fuzz fuzz fuzz-build bench lint install clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DSAYVO_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	./build/sayvo

test: deps test-asan test-tsan test-ui test-fuzz

export UBSAN_OPTIONS := print_stacktrace=1
export TSAN_OPTIONS := second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp

# Every suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSAYVO_SANITIZE=address -DSAYVO_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ctest --output-on-failure -j $(JOBS)

# The concurrency suite and the threaded integration suites again under ThreadSanitizer.
test-tsan:
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSAYVO_SANITIZE=thread -DSAYVO_WERROR=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target sayvo_concurrency_tests sayvo_threaded_integration_tests
	@cd build/tsan && scripts_dir=$(CURDIR)/scripts && $$scripts_dir/run-tsan.sh ctest --output-on-failure -L concurrency

# The pages in Debian's chromium through playwright-core (no browser download); screenshots land in
# build/ui-screenshots.
test-ui:
	@cd tests/ui && npm ci --no-audit --no-fund --silent
	@cd tests/ui && node --test --test-concurrency=1

# The libFuzzer targets (tests/fuzz, clang 16 with AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz.
fuzz-build: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAYVO_FUZZ=ON \
	  -DSAYVO_TESTS=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target sayvo_fuzz_targets

# Each target over its committed corpus plus 20 s of fuzzing.
test-fuzz: fuzz-build
	@scripts/fuzz.sh 20

# Each target for FUZZ_SECONDS (not part of the tests).
FUZZ_SECONDS ?= 600
fuzz: fuzz-build
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# Speed and latency figures (optimised build; not part of the tests).
bench: deps
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/bench -j $(JOBS) --target sayvo_bench sayvo sayvo-service
	HOME=$$(mktemp -d) ./build/bench/tests/sayvo_bench 2>/dev/null
	scripts/bench-rest.sh build/bench/sayvo 2>/dev/null

# clang-tidy (the checks in .clang-tidy), clang-format and eslint over the tree; not part of the tests.
lint:
	@scripts/lint.sh

# Installs sayvo, sayvo-cli, the .desktop entry and the icon (PREFIX, default /usr/local).
PREFIX ?= /usr/local
install: build
	@cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --install build

clean:
	rm -rf build
