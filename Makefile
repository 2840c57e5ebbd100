# Kaleidra: the Win32 player (cross-built with mingw-w64) and the host builder and tests.
#   make        install what the product needs (and say what), build both configurations
#               and the studio page, install into dist/
#   make demo   build everything and the demo saver, show it under Wine, write out/demo/report.txt
#   make test   every test: host unit tests (with ASan+UBSan, the thread tests also with
#               TSan), the Wine end-to-end tests and 20 s of each fuzz target
#   make bench  the benchmark programs (run by the scripts in bench/)
#   make fuzz   every fuzz target for FUZZ_SECONDS (60) each, FUZZ_JOBS (6) at once (FUZZING.md)
# Each target installs what it needs first (scripts/setup.sh with its purpose).

JOBS   ?= $(shell nproc)
CACHE  ?= $(HOME)/.cache/kaleidra
CMAKE  := cmake
DIST   := $(CURDIR)/dist
SETUP  := KALEIDRA_CACHE=$(CACHE) JOBS=$(JOBS) scripts/setup.sh
# The Win32 libjpeg's folder names the flags it was built with (scripts/setup.sh).
JPEG_WIN32 := $(shell KALEIDRA_CACHE=$(CACHE) scripts/setup.sh --jpeg-win32-prefix)
JPEG_FUZZ  := $(CACHE)/libjpeg-turbo-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 6

# The studio's WebAssembly libraries' folder (scripts/setup.sh); emscripten's tools need
# Debian's node modules (PLATFORM.md).
WEB_LIBS := $(shell KALEIDRA_CACHE=$(CACHE) scripts/setup.sh --web-prefix)
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

.PHONY: web studio all setup setup-test setup-fuzz setup-demo setup-bench win32 win32-tests host dist demo test check-host check-tsan fuzz-build fuzz fuzz-seeds bench clean

all: dist

setup:
	@$(SETUP)
setup-test:
	@$(SETUP) test
setup-fuzz:
	@$(SETUP) fuzz
setup-demo:
	@$(SETUP) demo
setup-bench:
	@$(SETUP) bench

# The player (and the uninstaller it carries); win32-tests adds the Win32 test programs.
win32: setup
	@$(CMAKE) -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKALEIDRA_JPEG_WIN32=$(JPEG_WIN32) >/dev/null
	@$(CMAKE) --build build/win32 -j$(JOBS) --target player

win32-tests: win32
	@$(CMAKE) --build build/win32 -j$(JOBS)

host: setup
	@$(CMAKE) -S . -B build/host -DCMAKE_BUILD_TYPE=Release -DKALEIDRA_TESTS=OFF >/dev/null
	@$(CMAKE) --build build/host -j$(JOBS) --target kaleidra kaleidra-hack

# The studio's core (tools/studio/core): the builder's code compiled with emscripten, the
# player's image embedded, into build/web/tools/studio/core/kaleidra-studio-core.js.
web: win32
	@$(EMSCRIPTEN_ENV) emcmake $(CMAKE) -S . -B build/web -DKALEIDRA_WEB=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DKALEIDRA_WEB_LIBS=$(WEB_LIBS) -DKALEIDRA_PLAYER_TEMPLATE=$(CURDIR)/build/win32/shipped/player.exe >/dev/null
	@$(EMSCRIPTEN_ENV) $(CMAKE) --build build/web -j$(JOBS) --target kaleidra-studio-core
	@$(EMSCRIPTEN_ENV) $(CMAKE) --build build/web -j$(JOBS) --target kaleidra-preview

# Kaleidra Studio in one file: the page, its worker and the core's module (make web)
# inlined by tools/studio/page/bundle.py, installed beside the player template.
STUDIO_CORE := build/web/tools/studio/core/kaleidra-studio-core.js
STUDIO_PREVIEW := build/web/saver/web/kaleidra-preview.js
STUDIO_PAGE := $(DIST)/share/kaleidra/studio/kaleidra-studio.html
studio: web
	@python3 tools/studio/page/bundle.py --core $(STUDIO_CORE) --preview $(STUDIO_PREVIEW) --out $(STUDIO_PAGE)

dist: win32 host studio
	@$(CMAKE) --install build/win32 --prefix $(DIST) >/dev/null
	@$(CMAKE) --install build/host --prefix $(DIST) >/dev/null
	@echo "dist: $(DIST)/bin/kaleidra and $(DIST)/share/kaleidra/player.exe"

demo: setup-demo dist
	@$(CMAKE) --build build/host -j$(JOBS) --target kaleidra-demo-media
	@scripts/demo.sh

# The check build runs the same tests with sanitizers; the end-to-end tests use the
# installed Win32 programs from dist/, the fuzz smoke tests the targets of build/fuzz.
check-host: setup-test
	@$(CMAKE) -S . -B build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALEIDRA_SANITIZE=ON \
	  -DKALEIDRA_DIST=$(DIST) -DKALEIDRA_WIN32_BUILD=$(CURDIR)/build/win32 \
	  -DKALEIDRA_FUZZ_BUILD=$(CURDIR)/build/fuzz -DKALEIDRA_WEB_BUILD=$(CURDIR)/build/web >/dev/null
	@$(CMAKE) --build build/check -j$(JOBS)

# The tests of code that runs on several threads once more under ThreadSanitizer: the
# build/tsan tree builds and lists only those.
check-tsan: setup-test
	@$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALEIDRA_TSAN=ON >/dev/null
	@$(CMAKE) --build build/tsan -j$(JOBS) --target unit_tracks

# The libFuzzer targets (fuzz/), built with clang, everything instrumented.
fuzz-build: setup-fuzz
	@$(CMAKE) -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKALEIDRA_FUZZ=ON -DKALEIDRA_JPEG_FUZZ=$(JPEG_FUZZ) >/dev/null
	@$(CMAKE) --build build/fuzz -j$(JOBS) --target fuzzers

fuzz: fuzz-build
	@python3 scripts/fuzz.py --build build/fuzz --seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS)

# Remakes the committed seed corpora (fuzz/corpus/) with the builder and Debian's tools.
fuzz-seeds: setup-test host
	@python3 fuzz/make_seeds.py --builder build/host/tools/kaleidra

test: setup-test dist win32-tests check-host check-tsan fuzz-build
	@cd build/check && ctest --output-on-failure -j$(JOBS)
	@cd build/tsan && ctest --output-on-failure -j$(JOBS)

# The benchmark programs (bench/): build/win32/bench/*.exe and build/host/bench/*; the
# scripts in bench/<area>/ run them (BENCHMARKS.md lists the commands). Each tree is
# configured with the benchmarks for their build only, and without them again afterwards,
# whether the build succeeded or not, so that the next make builds what it built before.
bench: setup-bench dist
	@for tree in build/win32 build/host; do \
	  $(CMAKE) -S . -B $$tree -DKALEIDRA_BENCH=ON >/dev/null || exit 1; \
	  status=0; $(CMAKE) --build $$tree -j$(JOBS) --target benches || status=$$?; \
	  $(CMAKE) -S . -B $$tree -DKALEIDRA_BENCH=OFF >/dev/null; \
	  [ $$status -eq 0 ] || exit $$status; \
	done

clean:
	rm -rf build dist out
