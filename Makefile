# Thin wrapper over CMake: `make` builds, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all test sample clean install

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sample: all
	$(BUILD)/make_sample examples/sample.dem

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
