# SPDX-License-Identifier: BSD-2-Clause
# Front door: every target configures and builds what it needs.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# Every build target first installs the missing Debian packages
# (tools/install-deps.sh; without root it prints the apt-get line and stops)
# and configures every optional part on (cmake/parts.cmake), so that nothing
# is left out or skipped. KQ_MINIMAL=1 installs nothing and configures every
# part auto: each is built when its packages are there, and the table at the
# end of configure says which are not.
KQ_MINIMAL ?=
ifeq ($(KQ_MINIMAL),1)
DEPS_STEP = @echo "KQ_MINIMAL=1: no packages installed; the parts whose packages are missing are left out"
override CMAKE_FLAGS += -DKQ_PARTS_DEFAULT=auto
else
DEPS_STEP = bash tools/install-deps.sh
override CMAKE_FLAGS += -DKQ_PARTS_DEFAULT=on
endif

.PHONY: format-check format
.PHONY: all deps build test sanitize demo install uninstall bench compare clean fuzz fuzz-build fuzz-seeds tsan memcheck deb test-deb figure test-baseline

all: build

deps:
	$(DEPS_STEP)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The web page in $(BUILD)/web (index.html, kqbsac.js, kqbsac.wasm),
# through emscripten; `make test` runs its browser tests.
.PHONY: web
web: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKQ_WITH_WEB=on $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target web

# After the run, why any test was skipped (its skip message, from the log).
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); rc=$$?; \
	  grep -ahoE 'SKIP: .*|the test vectors folder .* is missing[^"]*|no x86-64-v3 processor' \
	    $(BUILD)/Testing/Temporary/LastTest.log 2>/dev/null | sort -u | sed 's/^/skipped: /'; \
	  exit $$rc

# The test suite once more, against a library that always selects the
# baseline kernels (the x86-64-v3 ones are never picked).
test-baseline: deps
	cmake -S . -B build-baseline -DCMAKE_BUILD_TYPE=Release -DKQ_FORCE_BASELINE=ON -DKQ_WITH_BENCH=off $(CMAKE_FLAGS)
	cmake --build build-baseline -j $(JOBS)
	ctest --test-dir build-baseline --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_SANITIZE=ON -DKQ_WITH_BENCH=off $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The hand-written C and C++ sources against .clang-format (the tables that
# .clang-format-ignore lists are left alone); format rewrites them.
format-check:
	bash tools/check-format.sh

format:
	bash tools/check-format.sh --fix

demo: build
	bash tools/demo.sh $(BUILD)

# The README's picture of the layers, from the demo's run.
figure: demo
	cp $(BUILD)/demo/layers.png docs/layers.png

# Installs what the last build built (building first only when there is no
# build yet) and installs no packages; uninstall removes exactly the files
# that install listed in the build's manifest.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "uninstall: $(BUILD)/install_manifest.txt is missing: nothing was installed from this build"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  case "$$f" in $(PREFIX)/*) ;; *) continue;; esac; \
	  if [ -f "$$f" ] || [ -L "$$f" ]; then rm -f "$$f" && echo "removed $$f"; fi; \
	  case "$$f" in */kqbsac/*) rmdir "$${f%/*}" 2>/dev/null || true;; esac; \
	done < $(BUILD)/install_manifest.txt

# Real-time factors (xRT) are per channel at 48 kHz for the filterbank and
# per stream for whole frames and streams.
bench: build
	$(BUILD)/kqbsac_bench --benchmark_counters_tabular=true

# Whole-process decoding speed against FFmpeg's AAC decoders (needs ffmpeg).
compare: build
	python3 tools/compare.py --build $(BUILD)

FUZZ_SECONDS ?= 600
FUZZ_TARGETS = config decode frame ts containers

fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKQ_FUZZ=ON -DKQ_WITH_TESTS=off -DKQ_WITH_BENCH=off -DKQ_WITH_TOOLS=off $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)

# Rewrites the checked-in seed corpora from the stream writer's streams
# (the container seeds, small files of bsacenc and kqmux, stay).
fuzz-seeds: build
	rm -rf fuzz/corpus/config fuzz/corpus/decode fuzz/corpus/frame fuzz/corpus/ts
	$(BUILD)/fuzz_seeds fuzz/corpus

# Runs every fuzz target for FUZZ_SECONDS on its corpus and its crash
# reproducers (new inputs go to build-fuzz/corpus-<name>; crashes to
# build-fuzz/crash-*). Input sizes: configurations up to 256 bytes, access
# units past the 8192-byte staging limit, four frames of 512 bytes, transport
# streams of 87 packets.
fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus-$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  case $$t in config) len=256;; decode) len=12000;; ts|containers) len=16384;; *) len=2100;; esac; \
	  build-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=$$len -timeout=10 \
	    -dict=fuzz/bsac.dict -artifact_prefix=build-fuzz/crash-$$t- \
	    build-fuzz/corpus-$$t fuzz/corpus/$$t $$(ls -d fuzz/regressions/$$t 2>/dev/null) || exit 1; \
	done

# The thread tests under ThreadSanitizer; fails when no test ran.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_TSAN=ON -DKQ_WITH_BENCH=off -DKQ_WITH_TOOLS=off $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/kqbsac_tests --gtest_filter='Threads*' > build-tsan/tsan.log 2>&1; \
	  rc=$$?; cat build-tsan/tsan.log; [ $$rc -eq 0 ] && grep -q '^\[  PASSED  \] [1-9]' build-tsan/tsan.log

# The memory tests under valgrind memcheck, then the fuzz corpora and crash
# reproducers replayed under it: no error and no leak of any kind; fails
# when no test ran.
VALGRIND = valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible
memcheck: build
	@$(VALGRIND) $(BUILD)/kqbsac_tests --gtest_filter='Memcheck*' > $(BUILD)/memcheck.log 2>&1; \
	  rc=$$?; cat $(BUILD)/memcheck.log; [ $$rc -eq 0 ] && grep -q '^\[  PASSED  \] [1-9]' $(BUILD)/memcheck.log
	@for t in $(FUZZ_TARGETS); do \
	  $(VALGRIND) -q $(BUILD)/replay_$$t fuzz/corpus/$$t fuzz/regressions/$$t || exit 1; \
	done

# The Debian packages, built from a copy of the tree in $(BUILD)/deb (where
# dpkg-buildpackage also writes them) and checked with lintian; test-deb
# installs them into a clean Debian 12 system made by debootstrap (as root;
# never on this machine itself), uses and removes them.
deb: deps
	JOBS=$(JOBS) bash tools/build-deb.sh $(BUILD)/deb

test-deb: deb
	bash tests/packages/chroot_test.sh $(BUILD)/deb

clean:
	rm -rf build build-baseline build-sanitize build-tsan build-fuzz
