# The two set-up commands: `make run` and `make test`. Both install what is missing first.
SAN ?= 0
ifeq ($(SAN),1)
PRESET := dev
else
PRESET := ci
endif
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench clean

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

test: build
	ctest --preset $(PRESET) -j $(JOBS)

bench: build
	@set -e; for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build
