# Thin wrapper over CMake: `make` builds, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all test sample clean install bench fuzz

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sample: all
	$(BUILD)/tests/make_sample examples/sample.dem

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)

# Speed and memory figures of a Release build on a large demo.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVISTRIM_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	$(CXX) -O2 -o build-bench/measure bench/measure.cpp
	python3 bench/run_bench.py build-bench/vistrim build-bench/measure .

# Every fuzz target for about ten minutes each.
fuzz:
	FUZZ_SECONDS=600 bash fuzz/smoke.sh
