# Thin wrapper over CMake. `make` builds the program alone, as a user's own build does (warnings
# shown, not errors); `make test` builds everything in a folder of its own with warnings as
# errors and runs every test, installing the JSON parser the tests read reports with when missing,
# and the engines that the playback tests play demos in (tests/install_engines.sh).
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)

WINDOWS_BUILD ?= build-windows
MINGW_CXX = x86_64-w64-mingw32-g++-posix

LIBCXX_BUILD ?= build-libcxx
WEB_BUILD ?= build-web
WEB_PROGRAM_BUILD ?= build-web-program

# The one library the program builds with beyond the standard library: the header-only float
# reader (Debian's libfast-float-dev), installed when it is missing.
NEEDS_FAST_FLOAT = bash tools/install_missing.sh /usr/include/fast_float/fast_float.h=libfast-float-dev

.PHONY: all test test-libcxx sample clean install bench fuzz windows test-windows web test-web

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vistrim

$(BUILD)/CMakeCache.txt:
	$(NEEDS_FAST_FLOAT)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_TESTS=OFF

test:
	$(NEEDS_FAST_FLOAT)
	bash tests/install_json_parser.sh
	bash tests/install_engines.sh $(TEST_BUILD)
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole tree built with clang++ and clang's libc++ (Debian's libc++-dev, installed when it is
# missing), GoogleTest built from its sources with the same library, and every test run.
test-libcxx:
	$(NEEDS_FAST_FLOAT)
	bash tests/install_json_parser.sh
	bash tools/install_missing.sh clang++=clang /usr/include/c++/v1/vector=libc++-dev \
	    /usr/include/c++/v1/cxxabi.h=libc++abi-dev /usr/src/googletest/CMakeLists.txt=googletest
	cmake -S . -B $(LIBCXX_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
	    -DVISTRIM_GTEST_SOURCE=/usr/src/googletest -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(LIBCXX_BUILD) -j $(JOBS)
	cd $(LIBCXX_BUILD) && ctest --output-on-failure -j $(JOBS) -LE playback

# The page: the program compiled with Emscripten (Debian's emscripten, installed when it is
# missing) and laid out with the page's files in $(WEB_BUILD)/. Debian's emcc reads its
# JavaScript parser from Debian's node modules, where a node from elsewhere does not look.
EMSCRIPTEN_ENV = env NODE_PATH=/usr/share/nodejs

web:
	@$(NEEDS_FAST_FLOAT)
	@bash tools/install_missing.sh emcc=emscripten
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_PROGRAM_BUILD) -DCMAKE_BUILD_TYPE=Release -DVISTRIM_TESTS=OFF \
	    -DVISTRIM_WERROR=ON >/dev/null
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_PROGRAM_BUILD) -j $(JOBS) --target vistrim
	python3 web/build_page.py web $(WEB_PROGRAM_BUILD) $(WEB_BUILD)

# The page's tests in Debian's headless Chromium (installed when it is missing), driven by the
# locked playwright-core, against the Linux build of $(BUILD)/.
test-web: web all
	@bash tools/install_missing.sh chromium=chromium node=nodejs npm=npm
	cd web/test && npm ci --no-audit --no-fund --loglevel=error
	cd web/test && VISTRIM_PAGE=$(abspath $(WEB_BUILD)) VISTRIM_LINUX=$(abspath $(BUILD))/vistrim node --test page.test.js

sample:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS) --target make_sample
	$(TEST_BUILD)/tests/make_sample examples/sample.dem

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WINDOWS_BUILD) $(LIBCXX_BUILD) $(WEB_BUILD) $(WEB_PROGRAM_BUILD)

# Speed and memory figures of a Release build on a large demo, and the page's against it.
bench: web
	$(NEEDS_FAST_FLOAT)
	cd web/test && npm ci --no-audit --no-fund --loglevel=error
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVISTRIM_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	$(CXX) -O2 -o build-bench/measure bench/measure.cpp
	python3 bench/run_bench.py build-bench/vistrim build-bench/measure .

# Every fuzz target for about ten minutes each.
fuzz:
	FUZZ_SECONDS=600 bash fuzz/smoke.sh

# vistrim.exe for 64-bit Windows, cross-compiled with MinGW-w64 (installed when it is missing),
# into $(WINDOWS_BUILD)/vistrim.exe, and beside it the manual as a text file, vistrim.txt, for a
# system without man: set by groff (Debian's groff-base, installed when it is missing) in plain
# ASCII, with the line ends of Windows.
windows:
	@$(NEEDS_FAST_FLOAT)
	@command -v $(MINGW_CXX) >/dev/null 2>&1 || { echo "windows: installing the MinGW-w64 cross compiler"; \
	    export DEBIAN_FRONTEND=noninteractive; apt-get update -q && \
	    apt-get install -y -q --no-install-recommends g++-mingw-w64-x86-64-posix; }
	@command -v groff >/dev/null 2>&1 || { echo "windows: installing groff"; \
	    export DEBIAN_FRONTEND=noninteractive; apt-get update -q && \
	    apt-get install -y -q --no-install-recommends groff-base; }
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DVISTRIM_TESTS=OFF -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target vistrim
	groff -man -Tascii -P-cbou docs/vistrim.1 >$(WINDOWS_BUILD)/vistrim.man.txt
	sed 's/$$/\r/' $(WINDOWS_BUILD)/vistrim.man.txt >$(WINDOWS_BUILD)/vistrim.txt
	rm $(WINDOWS_BUILD)/vistrim.man.txt

# The whole test suite with every end-to-end run made by vistrim.exe under Wine (Debian's
# wine64, installed when it is missing), in a Wine prefix of its own. Wine's own diagnostics are
# turned off, so that standard error holds what the program writes, and Wine reads the names of
# the Linux files in UTF-8, as the tests write them, whatever the locale. The Wine server and its
# helper processes are started here, before the tests run in parallel, and stopped after them:
# started by a test's run, they would hold its output pipes open for as long as they stay.
WINE ?= /usr/lib/wine/wine64
WINE_ENV = env LC_ALL=C.UTF-8 WINEPREFIX=$(abspath $(WINDOWS_BUILD)/wine) WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
# Without address randomisation: a start of Wine now and then fails to map the shared user data
# at its fixed address when a randomly placed mapping took that place first.
WINE_RUNNER = $(WINE_ENV) setarch $(shell uname -m) -R $(WINE)

test-windows: windows
	@test -x $(WINE) || { echo "test-windows: installing wine64"; export DEBIAN_FRONTEND=noninteractive; \
	    apt-get update -q && apt-get install -y -q --no-install-recommends wine64; }
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTRIM_WERROR=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	mkdir -p $(WINDOWS_BUILD)/wine
	# A server that another run of this prefix started already serves this one too.
	$(WINE_ENV) $(dir $(WINE))wineserver -p60 </dev/null >/dev/null 2>&1 || true
	$(WINE_RUNNER) wineboot --init </dev/null >$(WINDOWS_BUILD)/wineboot.log 2>&1 || \
	    { cat $(WINDOWS_BUILD)/wineboot.log; exit 1; }
	cd $(TEST_BUILD) && VISTRIM_TEST_PROGRAM=$(abspath $(WINDOWS_BUILD))/vistrim.exe \
	    VISTRIM_TEST_RUNNER="$(WINE_RUNNER)" ctest --output-on-failure -j $(JOBS); \
	    status=$$?; $(WINE_ENV) $(dir $(WINE))wineserver -k; exit $$status
