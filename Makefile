# Thin wrapper over CMake. `make` builds the program alone, as a user's own build does (warnings
# shown, not errors); `make test` builds everything in a folder of its own with warnings as
# errors and runs every test, installing the JSON parser the tests read reports with when missing.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)

.PHONY: all test sample clean install bench fuzz

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vistrim

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_TESTS=OFF

test:
	bash tests/install_json_parser.sh
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

sample:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) --target make_sample
	$(TEST_BUILD)/tests/make_sample examples/sample.dem

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)

# Speed and memory figures of a Release build on a large demo.
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVISTRIM_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	$(CXX) -O2 -o build-bench/measure bench/measure.cpp
	python3 bench/run_bench.py build-bench/vistrim build-bench/measure .

# Every fuzz target for about ten minutes each.
fuzz:
	FUZZ_SECONDS=600 bash fuzz/smoke.sh
