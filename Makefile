# Kaleidra: the Win32 player (cross-built with mingw-w64) and the host builder and tests.
#   make        set up, build both configurations, install into dist/
#   make demo   build everything and the demo saver, show it under Wine, write out/demo/report.txt
#   make test   every test: host unit tests (with ASan+UBSan, the thread tests also with
#               TSan) and the Wine end-to-end tests
#   make bench  the benchmark programs (run by the scripts in bench/)

JOBS   ?= $(shell nproc)
CACHE  ?= $(HOME)/.cache/kaleidra
CMAKE  := cmake
DIST   := $(CURDIR)/dist
JPEG_WIN32 := $(CACHE)/libjpeg-turbo-win32-small

.PHONY: all setup win32 host dist demo test check-host check-tsan bench clean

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
# installed Win32 programs from dist/.
check-host: setup
	@$(CMAKE) -S . -B build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALEIDRA_SANITIZE=ON \
	  -DKALEIDRA_DIST=$(DIST) -DKALEIDRA_WIN32_BUILD=$(CURDIR)/build/win32 >/dev/null
	@$(CMAKE) --build build/check -j$(JOBS)

# The tests of code that runs on several threads once more under ThreadSanitizer: the
# build/tsan tree builds and lists only those.
check-tsan: setup
	@$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALEIDRA_TSAN=ON >/dev/null
	@$(CMAKE) --build build/tsan -j$(JOBS) --target unit_tracks

test: dist check-host check-tsan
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
