#!/usr/bin/env bash
# Installs from Debian's packages what building Kaleidra needs, and what each further
# purpose named on the command line adds; builds the libjpeg-turbo libraries those need
# once into a cache (~/.cache/kaleidra, or $KALEIDRA_CACHE).
#
#   setup.sh              the product: the builder and Linux player, the Win32 player
#                         (its cross compiler, libjpeg-turbo for Win32), the studio's
#                         WebAssembly core (emscripten, its libraries built with it)
#   setup.sh test         and the tests' tools: GoogleTest, pytest, Wine, Xvfb, the
#                         oracles and fixture makers, clang and the fuzzing libjpeg for
#                         the fuzz targets' short runs, chromium and playwright-core
#                         (npm ci in tests/browser) for the studio's browser tests
#   setup.sh fuzz         and the fuzz targets': clang, the fuzzing libjpeg
#   setup.sh demo         and the demo's: Wine, Xvfb, abcmidi, sox, lame, numpy
#   setup.sh bench        and the benchmark scripts' (the tests' tools, hyperfine and
#                         GNU time for the builder's start and peak memory, libvips'
#                         own `vips thumbnail` to race the builder's picture work)
#   setup.sh --jpeg-win32-prefix
#                         prints the folder of the Win32 libjpeg and does nothing else
#   setup.sh --web-prefix prints the folder of the studio's WebAssembly libraries and does
#                         nothing else
#
# Idempotent: a second run installs nothing and rebuilds nothing. It says what it
# installs, and why, before it does. apt's own sources are never edited: the libjpeg
# sources come from Debian's source package through a private apt state in the cache.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${KALEIDRA_CACHE:-$HOME/.cache/kaleidra}

# --- what each purpose installs ---------------------------------------------------------

# The product: host compiler and build tools, the builder's and the Linux player's
# libraries, the Win32 player's one cross compiler (the -posix one, as
# cmake/mingw-i686.cmake names it) and NASM for libjpeg's SIMD code; ImageMagick renders
# the player's icons; the soundfont is the Linux player's MIDI instruments; emscripten
# compiles the studio's core (with xxHash's header for its digests), autoconf and its kin
# make libexif's configure script.
build_packages=(
  cmake g++ make pkg-config nasm imagemagick
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libtoml11-dev libcli11-dev
  libvips-dev liblcms2-dev libexif-dev libsndfile1-dev libmp3lame-dev
  libsdl2-dev libfluidsynth-dev libx11-dev timgm6mb-soundfont
  emscripten libxxhash-dev autoconf automake libtool autopoint
)
# The tests: GoogleTest, pytest and numpy, node for the studio core's tests, Wine
# (32-bit) on Xvfb with xdotool, the oracles and fixture makers (libjpeg's tools, lame, mpg123, twolame, sox, ffmpeg,
# abcmidi, midicsv), clang with its fuzzing runtime for the fuzz targets' short runs, and
# chromium for the studio page's browser tests (tests/browser; npm below).
test_packages=(
  googletest libgtest-dev python3 python3-pytest python3-numpy
  wine wine64 wine32:i386 xvfb xdotool
  libjpeg-turbo-progs lame mpg123 twolame sox flac ffmpeg abcmidi midicsv
  libimage-exiftool-perl icc-profiles-free colord-data libgs-common nodejs
  clang libclang-rt-14-dev llvm
  chromium
)
fuzz_packages=(clang libclang-rt-14-dev llvm python3)
demo_packages=(python3 python3-numpy wine wine64 wine32:i386 xvfb abcmidi midicsv sox lame)
bench_packages=("${test_packages[@]}" hyperfine time libvips-tools)

# --- the Win32 libjpeg: one compiler and one set of flags with the player ----------------

# libjpeg-turbo for i686-w64-mingw32, static, from Debian's own source package: built with
# the player's toolchain file (its compiler, SSE2 doubles) and its size flags
# (cmake/Win32CodeSize.cmake, which adds -fdata-sections for libjpeg alone), and msvcrt's printf and scanf instead of mingw's larger
# ones (the library's messages need only %d, %s and their kin). The folder's name carries
# a digest of all of that, so that a build with other flags is never taken for it.
jpeg_win32_options=(
  -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_ARITH_DEC=ON -DKALEIDRA_BUILDING_LIBJPEG=ON
)
# Through CFLAGS, which CMake puts before the toolchain file's flags instead of replacing them.
jpeg_win32_cflags="-D__USE_MINGW_ANSI_STDIO=0"
jpeg_win32_digest=$( { cat "$here/cmake/mingw-i686.cmake" "$here/cmake/Win32CodeSize.cmake"
                       printf '%s\n' "${jpeg_win32_options[@]}" "$jpeg_win32_cflags"; } | sha256sum | cut -c1-12)
jpeg_prefix=${KALEIDRA_JPEG_WIN32:-$cache/libjpeg-turbo-win32-$jpeg_win32_digest}

# --- the studio's WebAssembly libraries: emscripten, Debian's sources -------------------

# libjpeg-turbo (with TurboJPEG, for the lossless turns), libmp3lame (the tracks' encoder),
# libexif and lcms2 (what the builder reads of the JPEGs it stores) compiled with Debian's
# emscripten into one static prefix, for tools/studio/core (libexif's source comes without
# its configure script: autoreconf makes it). None of libjpeg's own SIMD code (wasm has
# none of it), no threads, optimised for size: the studio is one file authors download.
# With wasm's SIMD (-msimd128, which every current browser runs) the compiler may
# vectorise their loops: the core's encode and check of a 2880x2160 picture 13 % faster
# for 20 KB (-O2 instead of -Os: 2 % more for 260 KB; BENCHMARKS.md).
# The size flags are the ones libjpeg-turbo's check needs under emscripten
# (PLATFORM.md). The folder's name carries a digest of the flags (as the Win32 libjpeg's
# does), computed before emscripten is installed too, so that make names the same folder.
web_cflags="-Os -msimd128"
# configure runs its test programs with node, which loads them only with the wasm inside.
web_ldflags="-sSINGLE_FILE=1"
web_jpeg_options=(
  -DCMAKE_BUILD_TYPE=MinSizeRel -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=1
  -DWITH_JPEG8=0 -DWITH_ARITH_DEC=1 -DWITH_SIMD=0 -DSIZE_T=4 -DHAVE_SIZE_T=1
)
web_configure_options=(--disable-shared --enable-static --disable-dependency-tracking)
web_lame_options=(--disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks)
web_exif_options=(--disable-nls --disable-docs)
web_lcms_options=(--without-jpeg --without-tiff --without-zlib --without-threads)
web_digest=$( { printf '%s\n' "$web_cflags" "$web_ldflags" "${web_jpeg_options[@]}" "${web_configure_options[@]}" \
                  "${web_lame_options[@]}" "${web_exif_options[@]}" "${web_lcms_options[@]}"; } \
              | sha256sum | cut -c1-12)
web_prefix=${KALEIDRA_WEB_LIBS:-$cache/web-libs-$web_digest}

if [ "${1:-}" = "--web-prefix" ]; then
  echo "$web_prefix"
  exit 0
fi

if [ "${1:-}" = "--jpeg-win32-prefix" ]; then
  echo "$jpeg_prefix"
  exit 0
fi

purposes=(build)
for purpose in "$@"; do
  case $purpose in
    test|fuzz|demo|bench) purposes+=("$purpose") ;;
    *) echo "setup: unknown purpose '$purpose' (test, fuzz, demo, bench)" >&2; exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# npm for the browser tests' npm ci: Debian's package, unless the machine's node brings
# its own (NodeSource's nodejs holds npm and conflicts with Debian's).
if ! command -v npm >/dev/null 2>&1; then test_packages+=(npm); fi

# Each purpose's missing packages, said before anything is installed.
missing=()
for purpose in "${purposes[@]}"; do
  declare -n list="${purpose}_packages"
  wanted=()
  for p in "${list[@]}"; do
    if ! is_installed "$p" && [[ " ${missing[*]} " != *" $p "* ]]; then wanted+=("$p"); fi
  done
  unset -n list
  if [ ${#wanted[@]} -gt 0 ]; then
    declare -A what=([build]="the build" [test]="the tests" [fuzz]="the fuzz targets" [demo]="the demo" [bench]="the benchmarks")
    echo "setup: for ${what[$purpose]}: installing ${wanted[*]}"
    missing+=("${wanted[@]}")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture to dpkg (for Wine's 32-bit half)"
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- Debian's libjpeg-turbo source, without touching apt's configuration -----------------

# apt-get with its own source list (deb-src entries mirroring the machine's Debian
# entries), lists and cache under the cache folder: the source package is fetched and
# checked against Debian's signed indexes, and /etc/apt stays as it is.
private_apt() {
  local state=$cache/apt-source
  mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$state/parts/debian-src.sources"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$state/parts/debian-src.list"
  fi
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/parts" \
    -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Debug::NoLocking=1 "$@"
}

# Debian's libjpeg-turbo source package, unpacked into the folder $1; sets srcdir.
unpack_jpeg_source() {
  local work=$1
  rm -rf "$work" && mkdir -p "$work"
  echo "setup: fetching Debian's libjpeg-turbo source package (into $work)"
  private_apt update -qq 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true
  (cd "$work" && private_apt source --download-only libjpeg-turbo 2>&1 >/dev/null \
     | grep -v '^W: Download is performed unsandboxed' >&2 || true)
  local tarball
  tarball=$(ls "$work"/libjpeg-turbo_*.orig.tar.gz 2>/dev/null | head -n 1)
  if [ -z "$tarball" ]; then
    echo "setup: Debian's libjpeg-turbo source package could not be fetched" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$work"
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
}

jobs=${JOBS:-$(nproc)}

if [ ! -f "$jpeg_prefix/lib/libjpeg.a" ]; then
  echo "setup: building libjpeg-turbo for Win32 into $jpeg_prefix"
  work=$cache/libjpeg-src-$(basename "$jpeg_prefix")
  unpack_jpeg_source "$work"
  CFLAGS="$jpeg_win32_cflags" cmake -S "$srcdir" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_PROJECT_INCLUDE="$here/cmake/Win32CodeSize.cmake" \
    -DCMAKE_ASM_NASM_COMPILER=nasm "${jpeg_win32_options[@]}" \
    -DCMAKE_INSTALL_PREFIX="$jpeg_prefix" >/dev/null
  cmake --build "$work/build" -j"$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
fi

# The same library for the host with clang's fuzzing and sanitizer instrumentation, for the
# fuzz targets (fuzz/), so that coverage and checks reach into it; without the SIMD code,
# every decoding step is instrumented C. Only the tests and the fuzzing need it.
fuzz_jpeg_prefix=$cache/libjpeg-turbo-fuzz
if [[ " ${purposes[*]} " == *" test "* || " ${purposes[*]} " == *" fuzz "* ]] &&
   [ ! -f "$fuzz_jpeg_prefix/lib/libjpeg.a" ]; then
  echo "setup: building libjpeg-turbo for the fuzz targets into $fuzz_jpeg_prefix"
  work=$cache/libjpeg-src-fuzz
  unpack_jpeg_source "$work"
  cmake -S "$srcdir" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_ARITH_DEC=ON -DWITH_SIMD=OFF \
    -DCMAKE_C_COMPILER=clang \
    -DCMAKE_C_FLAGS="-g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    >/dev/null
  cmake --build "$work/build" -j"$jobs" --target jpeg-static >/dev/null
  mkdir -p "$fuzz_jpeg_prefix/lib" "$fuzz_jpeg_prefix/include"
  cp "$work/build/libjpeg.a" "$fuzz_jpeg_prefix/lib/"
  cp "$srcdir/jpeglib.h" "$srcdir/jerror.h" "$srcdir/jmorecfg.h" "$work/build/jconfig.h" "$fuzz_jpeg_prefix/include/"
  rm -rf "$work"
fi

# Debian's source package $1, unpacked into the folder $2; sets srcdir to its top folder.
unpack_source() {
  local package=$1 work=$2
  rm -rf "$work" && mkdir -p "$work"
  echo "setup: fetching Debian's $package source package (into $work)"
  private_apt update -qq 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true
  (cd "$work" && private_apt source --download-only "$package" 2>&1 >/dev/null \
     | grep -v '^W: Download is performed unsandboxed' >&2 || true)
  local tarball
  tarball=$(ls "$work/${package}_"*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
  if [ -z "$tarball" ]; then
    echo "setup: Debian's $package source package could not be fetched" >&2
    exit 1
  fi
  tar -xf "$tarball" -C "$work"
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
}

# An autotools library of Debian's, configured by emconfigure into $web_prefix.
build_web_autotools() {
  local package=$1; shift
  local work=$cache/web-src-$package
  unpack_source "$package" "$work"
  if [ ! -x "$srcdir/configure" ]; then (cd "$srcdir" && autoreconf -fi >/dev/null 2>&1); fi
  (cd "$srcdir" && CFLAGS="$web_cflags" LDFLAGS="$web_ldflags" NODE_PATH=/usr/share/nodejs emconfigure ./configure \
     --prefix="$web_prefix" "${web_configure_options[@]}" "$@" >/dev/null &&
   NODE_PATH=/usr/share/nodejs emmake make -j"$jobs" >/dev/null && make install >/dev/null)
  rm -rf "$work"
}

if [ ! -f "$web_prefix/.complete" ]; then
  echo "setup: building the studio's WebAssembly libraries (libjpeg-turbo, lame, libexif, lcms2) into $web_prefix"
  rm -rf "$web_prefix"
  work=$cache/web-src-libjpeg-turbo
  unpack_source libjpeg-turbo "$work"
  CFLAGS="$web_cflags" NODE_PATH=/usr/share/nodejs emcmake cmake -S "$srcdir" -B "$work/build" -G "Unix Makefiles" \
    "${web_jpeg_options[@]}" -DCMAKE_INSTALL_PREFIX="$web_prefix" >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build "$work/build" -j"$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
  build_web_autotools lame "${web_lame_options[@]}"
  build_web_autotools libexif "${web_exif_options[@]}"
  build_web_autotools lcms2 "${web_lcms_options[@]}"
  touch "$web_prefix/.complete"
fi

# The browser tests' driver, playwright-core, as tests/browser/package-lock.json and
# tests/browser-preview/package-lock.json (the studio preview's tests) pin it (npm ci:
# exactly those versions, checked against the lock's digests). A copy of the lock in
# node_modules says which lock the folder was installed from.
for browser_tests in "$here/tests/browser" "$here/tests/browser-preview"; do
  if [[ " ${purposes[*]} " == *" test "* ]] &&
     ! cmp -s "$browser_tests/package-lock.json" "$browser_tests/node_modules/.kaleidra-lock.json"; then
    echo "setup: for the tests: installing playwright-core into ${browser_tests#$here/}/node_modules (npm ci)"
    (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$browser_tests/package-lock.json" "$browser_tests/node_modules/.kaleidra-lock.json"
  fi
done

ready=("${purposes[@]}")
echo "setup: ready for $(IFS=,; echo "${ready[*]}" | sed 's/,/, /g') (libjpeg for Win32 in $jpeg_prefix)"
