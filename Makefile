# The two commands: `make run` and `make test` (Debian 12, as root).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The libFuzzer targets: their own clang build directory; FUZZ_SECONDS per
# target for `make fuzz`.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test deps configure build clean fuzz fuzz-build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DPALVORIA_FUZZ_DIR=$(abspath $(FUZZ_BUILD_DIR))

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/palvoria-admin

# The fuzz targets are built first so that ctest runs them over their seeds
# (the test fuzz_corpus) and its summary closes the run.
test: build fuzz-build
	./scripts/test-env.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

fuzz-build: deps
	./scripts/fuzz.sh build $(FUZZ_BUILD_DIR) $(JOBS)

# Fuzzes each target for FUZZ_SECONDS and lists executions and findings.
fuzz: fuzz-build
	./scripts/fuzz.sh run $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR)
