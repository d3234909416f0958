# The two set-up commands: `make run` and `make test`. Both install what is missing first.
SAN ?= 0
ifeq ($(SAN),1)
PRESET := dev
else
PRESET := ci
endif
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Most tests wait on children, sockets and timers rather than compute: on a small machine more
# of them run at once than there are cores, never fewer than four.
TEST_JOBS ?= $(shell n=$(JOBS); [ "$$n" -ge 4 ] 2>/dev/null && echo "$$n" || echo 4)

.PHONY: all deps deps-run configure build build-app run test check-whole release-build install package bench fuzz clean

all: build

# The whole set: building and running, the tests, their peers and locales.
deps:
	@bash scripts/install-deps.sh test

# Only what building and running the app and the MCP bridge need.
deps-run:
	@bash scripts/install-deps.sh run

# Tests and benchmarks on; a build first configured by `make run` gets them now.
configure: deps
	@if [ ! -f $(BUILD)/build.ninja ] || grep -qx 'ZENQUIL_BUILD_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
		cmake --preset $(PRESET) -DZENQUIL_BUILD_TESTS=ON -DZENQUIL_BUILD_BENCH=ON; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The app and the bridge alone. A fresh build is configured without the tests, which need
# packages the run-time set leaves out; a build that has them keeps them.
build-app: deps-run
	@if [ ! -f $(BUILD)/build.ninja ]; then \
		cmake --preset $(PRESET) -DZENQUIL_BUILD_TESTS=OFF -DZENQUIL_BUILD_BENCH=OFF; fi
	cmake --build $(BUILD) -j $(JOBS) --target zenquil ZenquilMCPBridge

run: build-app
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display: starting offscreen (Ctrl-C quits)."; \
		QT_QPA_PLATFORM=offscreen exec $(BUILD)/bin/zenquil; \
	else \
		exec $(BUILD)/bin/zenquil; \
	fi

# The release build (no tests, no benchmarks: only what is installed), installed under PREFIX.
PREFIX ?= /usr/local
RELEASE := build/release
release-build: deps-run
	@if [ ! -f $(RELEASE)/build.ninja ]; then cmake --preset release; fi
	cmake --build $(RELEASE) -j $(JOBS)

install: release-build
	cmake --install $(RELEASE) --prefix $(PREFIX)

# The Debian package of the release build: build/release/zenquil_<version>_<arch>.deb.
package: release-build
	@bash scripts/install-deps.sh package
	cd $(RELEASE) && cpack -G DEB

# ZENQUIL_TEST_TIME_SCALE (a loaded machine) lengthens the tests' deadlines and ctest's hang
# guards alike; the guards are set when the build is configured, so a new value reconfigures.
test: build
	@if [ -n "$$ZENQUIL_TEST_TIME_SCALE" ]; then \
		cmake -S . -B $(BUILD) -DZENQUIL_TEST_TIME_SCALE="$$ZENQUIL_TEST_TIME_SCALE" >/dev/null; fi
	ctest --preset $(PRESET) -j $(TEST_JOBS)

# Each test program whole, as one process: catches what one test leaves behind for the next.
check-whole: build
	@ZENQUIL_SANITIZE=$(SAN) bash scripts/check-whole.sh $(BUILD) $(TEST_JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@set -e; for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# Each libFuzzer target for FUZZ_SECONDS under ASan and UBSan, starting from its checked-in
# corpus; new inputs go to build/fuzz/corpus, the checked-in corpus is left as it is. An input
# that runs for more than 30 seconds is reported as a hang. New inputs stay within 4 KiB: a
# longer corpus input (a string past the terminal's hold) would set the bound and slow the
# search tenfold; the corpus tests replay such inputs whole.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := request_parser admission terminal terminal_parser
fuzz: deps
	@if [ ! -f build/fuzz/build.ninja ]; then \
		cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
			-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
			-DZENQUIL_FUZZ=ON -DZENQUIL_BUILD_TESTS=OFF -DZENQUIL_BUILD_BENCH=OFF; fi
	@set -e; for t in $(FUZZ_TARGETS); do \
		cmake --build build/fuzz -j $(JOBS) --target fuzz_$$t; \
		mkdir -p build/fuzz/corpus/$$t; \
		build/fuzz/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=30 build/fuzz/corpus/$$t fuzz/corpus/$$t; \
	done

clean:
	rm -rf build
