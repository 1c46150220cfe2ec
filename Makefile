# Orbdex. `make` builds build/orbdex and the tools, `make run` starts the
# program, `make test` runs every test, `make install` / `make uninstall`
# put it in place under PREFIX and take it away again.
#
# Variables: JOBS, the number of compilations at once (default: the number
# of processors; `make test JOBS=4` on a shared machine); PREFIX, where
# `make install` puts things (default /usr/local); FILE, the DataFile
# `make run` opens (`make run FILE=~/cards.dat`).
# Missing build dependencies are installed when run as root.

SHELL := /bin/bash
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# FILE only from make's command line (not a FILE of the environment); it
# reaches the recipe as an environment variable, never as shell text.
export ORBDEX_RUN_FILE := $(if $(filter command line,$(origin FILE)),$(FILE))

.PHONY: all build configure run test test-portable test-sanitize test-clang fuzz robustness bench install uninstall package format clean deps-build deps-test deps-package

all: build

deps-build:
	@scripts/deps.sh build

deps-test:
	@scripts/deps.sh test

deps-package:
	@scripts/deps.sh package

# The tests need GoogleTest, which only `make test` installs: other targets
# configure without requiring it, so that `make run` works before it.
TESTS_REQUIRED := OFF
configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBDEX_TESTS_REQUIRED=$(TESTS_REQUIRED) >/dev/null

# The build tool's own chatter (directories entered, targets already built)
# is left out; what is compiled, warnings and errors still show.
QUIET_BUILD := grep --line-buffered -v -E '^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies|(Entering|Leaving) directory' || true

build: deps-build configure
	@set -o pipefail; cmake --build $(BUILD) -j $(JOBS) --target orbdex_programs -- --no-print-directory | { $(QUIET_BUILD); }
	@echo "Built: $$(sed "s|^|$(BUILD)/|" $(BUILD)/programs.txt | tr "\n" " ")"

# Starts the program full-screen in a folder of its own, build/run, so that
# a new DataFile is not left in the checkout; with FILE, on that DataFile
# (a relative FILE is taken from the folder make was started in). The help
# file's default name finds this folder's orbdex.hlp there too. Drive C's
# default folder and its _DAT folder the program makes itself when missing.
run: build
	@mkdir -p $(BUILD)/run
	@ln -sfn "$(CURDIR)/orbdex.hlp" $(BUILD)/run/orbdex.hlp
	@if [ -n "$$ORBDEX_RUN_FILE" ]; then exec $(BUILD)/orbdex -- "$$ORBDEX_RUN_FILE"; else cd $(BUILD)/run && exec ../orbdex; fi

# CTest's report, short: one line per test as it ends, the whole output of
# a test that fails (and of one that times out) right after its line, the
# reason of one that was skipped, and CTest's summary
# (scripts/ctest-report.py reads `ctest -V`, which holds every test's output).
CTEST_REPORT = scripts/ctest-report.py

test: TESTS_REQUIRED := ON
test: deps-test configure
	@set -o pipefail; cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory | { $(QUIET_BUILD); }
	@set -o pipefail; ctest --test-dir $(BUILD) -V -j $(JOBS) | $(CTEST_REPORT)

# Every test again with the fast scans byte by byte (ORBDEX_CPU=portable),
# as on a processor without SSE2 or AVX2, in the build of `make test`.
test-portable: TESTS_REQUIRED := ON
test-portable: deps-test configure
	@set -o pipefail; cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory | { $(QUIET_BUILD); }
	@set -o pipefail; ORBDEX_CPU=portable ctest --test-dir $(BUILD) -V -j $(JOBS) | $(CTEST_REPORT)

# Every test again, under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps-test
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DORBDEX_SANITIZE=ON -DORBDEX_TESTS_REQUIRED=ON >/dev/null
	@set -o pipefail; cmake --build $(BUILD)-sanitize -j $(JOBS) -- --no-print-directory | { $(QUIET_BUILD); }
	@set -o pipefail; ctest --test-dir $(BUILD)-sanitize -V -j $(JOBS) | $(CTEST_REPORT)

# Everything built again with Clang in a folder of its own (the benchmarks
# too, which no other test target builds), then every test.
test-clang:
	@scripts/deps.sh clang
	@cmake -S . -B $(BUILD)-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBDEX_TESTS_REQUIRED=ON >/dev/null
	@set -o pipefail; cmake --build $(BUILD)-clang -j $(JOBS) --target all orbdex_bench sort_order_bench -- --no-print-directory | { $(QUIET_BUILD); }
	@set -o pipefail; ctest --test-dir $(BUILD)-clang -V -j $(JOBS) | $(CTEST_REPORT)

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
	@set -o pipefail; cmake --build $(BUILD) -j $(JOBS) --target orbdex_bench -- --no-print-directory | { $(QUIET_BUILD); }
	$(BUILD)/orbdex_bench

# `make install PREFIX=/some/where` (default /usr/local).
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes exactly the files `make install` puts under PREFIX (found by
# installing once more into a scratch folder), then the folders of Orbdex's
# own that this leaves empty; nothing else is touched.
uninstall: build
	@scripts/uninstall.sh $(BUILD) "$(PREFIX)"

# A Debian package in build/, with the command that installs it; its file
# name, as CPack made it, is in build/package.txt. As root, what CPack needs
# for it (dpkg-dev, file) is installed first.
package: deps-package build
	@rm -f $(BUILD)/package.txt
	@cd $(BUILD) && cpack
	@echo "Package: $(BUILD)/$$(cat $(BUILD)/package.txt)"
	@echo "Install it with:  $$([ "$$(id -u)" = 0 ] || echo "sudo ")apt install ./$(BUILD)/$$(cat $(BUILD)/package.txt)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
