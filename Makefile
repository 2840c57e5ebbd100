# Kaleidra: the Win32 player (cross-built with mingw-w64) and the host builder and tests.
#   make        set up, build both configurations, install into dist/
#   make demo   build everything and the demo saver, show it under Wine, write out/demo/report.txt
#   make test   every test: host unit tests (with ASan+UBSan, the thread tests also with
#               TSan), the Wine end-to-end tests and 20 s of each fuzz target
#   make bench  the benchmark programs (run by the scripts in bench/)
#   make fuzz   every fuzz target for FUZZ_SECONDS (60) each, FUZZ_JOBS (6) at once (FUZZING.md)

JOBS   ?= $(shell nproc)
CACHE  ?= $(HOME)/.cache/kaleidra
CMAKE  := cmake
DIST   := $(CURDIR)/dist
JPEG_WIN32 := $(CACHE)/libjpeg-turbo-win32-small
JPEG_FUZZ  := $(CACHE)/libjpeg-turbo-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 6

.PHONY: all setup win32 host dist demo test check-host check-tsan fuzz-build fuzz fuzz-seeds bench clean

all: dist

setup:
	@KALEIDRA_CACHE=$(CACHE) KALEIDRA_JPEG_WIN32=$(JPEG_WIN32) scripts/setup.sh

win32: setup
	@$(CMAKE) -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKALEIDRA_JPEG_WIN32=$(JPEG_WIN32) >/dev/null
	@$(CMAKE) --build build/win32 -j$(JOBS)

host: setup
	@$(CMAKE) -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(CMAKE) --build build/host -j$(JOBS) --target kaleidra kaleidra-hack kaleidra-demo-media

dist: win32 host
	@$(CMAKE) --install build/win32 --prefix $(DIST) >/dev/null
	@$(CMAKE) --install build/host --prefix $(DIST) >/dev/null
	@echo "dist: $(DIST)/bin/kaleidra and $(DIST)/share/kaleidra/player.exe"

demo: dist
	@scripts/demo.sh

# The check build runs the same tests with sanitizers; the end-to-end tests use the
# installed Win32 programs from dist/, the fuzz smoke tests the targets of build/fuzz.
check-host: setup
	@$(CMAKE) -S . -B build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALEIDRA_SANITIZE=ON \
	  -DKALEIDRA_DIST=$(DIST) -DKALEIDRA_WIN32_BUILD=$(CURDIR)/build/win32 \
	  -DKALEIDRA_FUZZ_BUILD=$(CURDIR)/build/fuzz >/dev/null
	@$(CMAKE) --build build/check -j$(JOBS)

# The tests of code that runs on several threads once more under ThreadSanitizer: the
# build/tsan tree builds and lists only those.
check-tsan: setup
	@$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALEIDRA_TSAN=ON >/dev/null
	@$(CMAKE) --build build/tsan -j$(JOBS) --target unit_tracks

# The libFuzzer targets (fuzz/), built with clang, everything instrumented.
fuzz-build: setup
	@$(CMAKE) -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKALEIDRA_FUZZ=ON -DKALEIDRA_JPEG_FUZZ=$(JPEG_FUZZ) >/dev/null
	@$(CMAKE) --build build/fuzz -j$(JOBS) --target fuzzers

fuzz: fuzz-build
	@python3 scripts/fuzz.py --build build/fuzz --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS)

# Remakes the committed seed corpora (fuzz/corpus/) with the builder and Debian's tools.
fuzz-seeds: host
	@python3 fuzz/make_seeds.py --builder build/host/tools/kaleidra

test: dist check-host check-tsan fuzz-build
	@cd build/check && ctest --output-on-failure -j$(JOBS)
	@cd build/tsan && ctest --output-on-failure -j$(JOBS)

# The benchmark programs (bench/): build/win32/bench/*.exe and build/host/bench/*; the
# scripts in bench/<area>/ run them (BENCHMARKS.md lists the commands).
bench: dist
	@$(CMAKE) -S . -B build/win32 -DKALEIDRA_BENCH=ON >/dev/null
	@$(CMAKE) --build build/win32 -j$(JOBS) --target benches
	@$(CMAKE) -S . -B build/host -DKALEIDRA_BENCH=ON >/dev/null
	@$(CMAKE) --build build/host -j$(JOBS) --target benches

clean:
	rm -rf build dist out
