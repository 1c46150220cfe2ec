# Orbdex. `make` builds build/orbdex, `make run` starts it, `make test` runs
# every test. Missing build dependencies are installed when run as root.

BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
DRIVE_C := $(or $(ORBDEX_DRIVE_C),$(HOME)/.local/share/orbdex/C)

.PHONY: all build configure run test test-sanitize fuzz robustness bench install package format clean deps-build deps-test

all: build

deps-build:
	@scripts/deps.sh build

deps-test:
	@scripts/deps.sh test

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps-build configure
	cmake --build $(BUILD) -j $(JOBS) --target orbdex orbdex-export orbdex-check orbdex-import

# The default drive C and its _DAT folder, as an installer would make them,
# so that the open DataFile is remembered from one run to the next.
run: build
	@mkdir -p "$(DRIVE_C)/_DAT"
	@$(BUILD)/orbdex

test: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test again, under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps-test
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DORBDEX_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS (a short run by default; longer:
# `make fuzz FUZZ_SECONDS=600`), from its seed corpus, with the figures.
FUZZ_SECONDS ?= 10
fuzz:
	@scripts/deps.sh fuzz
	@scripts/robustness.sh --fuzz-only $(FUZZ_SECONDS)

# The robustness figures: fuzzing, failed file operations, killed processes.
robustness: build
	@scripts/deps.sh fuzz
	@scripts/robustness.sh $(FUZZ_SECONDS)

# Speed and memory on a DataFile of a million records, next to standard tools.
bench: deps-build configure
	cmake --build $(BUILD) -j $(JOBS) --target orbdex_bench
	$(BUILD)/orbdex_bench

# `make install PREFIX=/some/where` (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package in build/.
package: build
	cd $(BUILD) && cpack

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
