# Orbdex. `make` builds build/orbdex, `make run` starts it, `make test` runs
# every test. Missing build dependencies are installed when run as root.

BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
DRIVE_C := $(or $(ORBDEX_DRIVE_C),$(HOME)/.local/share/orbdex/C)

.PHONY: all build run test format clean deps-build deps-test

all: build

deps-build:
	@scripts/deps.sh build

deps-test:
	@scripts/deps.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target orbdex

# The default drive C and its _DAT folder, as an installer would make them,
# so that the open DataFile is remembered from one run to the next.
run: build
	@mkdir -p "$(DRIVE_C)/_DAT"
	@$(BUILD)/orbdex

test: deps-test $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
