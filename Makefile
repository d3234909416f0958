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

.PHONY: all deps configure build run test check-whole bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display: starting offscreen (Ctrl-C quits)."; \
		QT_QPA_PLATFORM=offscreen exec $(BUILD)/bin/zenquil; \
	else \
		exec $(BUILD)/bin/zenquil; \
	fi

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
