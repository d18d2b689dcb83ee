# Everything a fresh Debian 12 machine needs: `make run` or `make test`.
PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: setup configure build run test killtest bench soak fuzz demo clean

setup:
	@scripts/setup

configure: setup
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake --preset $(PRESET)

build: configure
	@cmake --build --preset $(PRESET)

run: build
	$(BUILD_DIR)/bin/orvo-rozedoz

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600

# The built program killed 100 times at random moments while it records (make test kills it 10
# times). It uses the fixed loopback ports: not while make test runs.
killtest: configure
	@cmake --build --preset $(PRESET) --target tst_kill_program
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ORVO_KILL_COUNT=$${ORVO_KILL_COUNT:-100} bin/tst_kill_program

bench: configure
	@cmake --build --preset $(PRESET) --target bench
	@scripts/run-benchmarks $(BUILD_DIR)

# The whole program for SOAK_MINUTES (30) under a seeded schedule of faults; fails on a missed
# target. Runs in its own network namespace when it can, so its fixed loopback ports are free.
SOAK_MINUTES ?= 30
soak: build
	@if unshare -n true 2>/dev/null; then \
	  unshare -n sh -c 'ip link set lo up && bench/soak/run $(BUILD_DIR) --minutes $(SOAK_MINUTES) --check'; \
	else bench/soak/run $(BUILD_DIR) --minutes $(SOAK_MINUTES) --check; fi

# The parsers of outside input under libFuzzer and the sanitizers, each for FUZZ_SECONDS (60).
fuzz: setup
	@test -f build/fuzz/CMakeCache.txt || cmake --preset fuzz
	@cmake --build --preset fuzz --target fuzz
	@scripts/fuzz build/fuzz

demo:
	@$(MAKE) --no-print-directory PRESET=local configure
	@cmake --build --preset local --target orvo-rozedoz
	@scripts/demo

clean:
	rm -rf build
