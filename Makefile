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

# STATION names the station file to play from (see README, "The real station").
run: build
	@$(if $(STATION),,echo "The real station: make run STATION=<its station file> (a small JSON file; see README, 'The real station').")
	$(BUILD_DIR)/bin/orvo-rozedoz $(if $(STATION),--station '$(STATION)')

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 600

# The built program killed 100 times at random moments while it records (make test kills it 10
# times).
killtest: configure
	@cmake --build --preset $(PRESET) --target tst_kill_program
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ORVO_KILL_COUNT=$${ORVO_KILL_COUNT:-100} bin/tst_kill_program

bench: configure
	@cmake --build --preset $(PRESET) --target bench
	@scripts/run-benchmarks $(BUILD_DIR)

# The whole program for SOAK_MINUTES (30) under a seeded schedule of faults; fails on a missed
# target. The local station takes free loopback ports.
SOAK_MINUTES ?= 30
soak: build
	@bench/soak/run $(BUILD_DIR) --minutes $(SOAK_MINUTES) --check

# The parsers of outside input under libFuzzer and the sanitizers, each for FUZZ_SECONDS (60).
fuzz: setup
	@test -f build/fuzz/CMakeCache.txt || cmake --preset fuzz
	@cmake --build --preset fuzz --target fuzz
	@scripts/fuzz build/fuzz

# The local station on its fixed loopback ports, and the program playing it through the station
# file the station writes.
demo: configure
	@cmake --build --preset $(PRESET) --target orvo-rozedoz
	@ORVO_DEMO_PLAYER=$(BUILD_DIR)/bin/orvo-rozedoz scripts/demo

clean:
	rm -rf build
