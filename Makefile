# Front door: every target configures and builds what it needs.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build test sanitize demo install bench compare clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_SANITIZE=ON -DKQ_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

demo: build
	bash tools/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Real-time factors (xRT) are per channel at 48 kHz for the filterbank and
# per stream for whole frames and streams.
bench: build
	$(BUILD)/kqbsac_bench --benchmark_counters_tabular=true

# Whole-process decoding speed against FFmpeg's AAC decoders (needs ffmpeg).
compare: build
	python3 tools/compare.py --build $(BUILD)

clean:
	rm -rf build build-sanitize build-tsan build-fuzz
