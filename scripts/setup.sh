#!/usr/bin/env bash
# Installs what building and testing Kaleidra needs, from Debian's packages, and builds
# libjpeg-turbo for the Win32 player and, instrumented, for the fuzz targets once into a
# cache. Idempotent: a second run installs nothing and rebuilds nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${KALEIDRA_CACHE:-$HOME/.cache/kaleidra}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

host_packages=(
  cmake g++ make pkg-config googletest libgtest-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs libtoml11-dev libtomlplusplus-dev libcli11-dev
  libvips-dev libturbojpeg0-dev libsndfile1-dev libmp3lame-dev libexif-dev
  mingw-w64 nasm wine wine64 xvfb imagemagick xdotool
  lame mpg123 twolame sox ffmpeg abcmidi midicsv libimage-exiftool-perl hyperfine time
  dpkg-dev python3 python3-pytest python3-numpy
  libsdl2-dev libfluidsynth-dev libx11-dev timgm6mb-soundfont
  clang libclang-rt-14-dev llvm
)
i386_packages=(wine32:i386)

missing=()
for p in "${host_packages[@]}" "${i386_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# libjpeg-turbo for i686-w64-mingw32, static, from Debian's own source package, optimised
# for size as the player is (its SIMD code is assembly either way); each function in a
# section of its own and no unwind tables, so that the player's link keeps only the
# decoder, and msvcrt's printf and scanf instead of mingw's larger ones (the library's
# messages need only %d, %s and their kin). The folder's name changes with these flags,
# so that an older build is not taken for it.
# Debian's libjpeg-turbo source package, unpacked into the folder $1; sets srcdir.
unpack_jpeg_source() {
  local work=$1
  rm -rf "$work" && mkdir -p "$work"
  local src_list=/etc/apt/sources.list.d/kaleidra-src.sources
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list.d/ /etc/apt/sources.list 2>/dev/null; then
    # Source entries mirroring the binary ones, in whichever format the machine uses.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
        | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/kaleidra-src.list >/dev/null
    fi
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  fi
  (cd "$work" && apt-get source --download-only libjpeg-turbo >/dev/null 2>&1)
  local tarball
  tarball=$(ls "$work"/libjpeg-turbo_*.orig.tar.gz | head -n 1)
  tar -xzf "$tarball" -C "$work"
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
}

jpeg_prefix=${KALEIDRA_JPEG_WIN32:-$cache/libjpeg-turbo-win32-small}
if [ ! -f "$jpeg_prefix/lib/libjpeg.a" ]; then
  echo "setup: building libjpeg-turbo for Win32 into $jpeg_prefix"
  work=$cache/libjpeg-src-$(basename "$jpeg_prefix")
  unpack_jpeg_source "$work"
  cmake -S "$srcdir" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=X86 \
    -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc -DCMAKE_RC_COMPILER=i686-w64-mingw32-windres \
    -DCMAKE_ASM_NASM_COMPILER=nasm \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_ARITH_DEC=ON \
    -DCMAKE_C_FLAGS="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -D__USE_MINGW_ANSI_STDIO=0" \
    -DCMAKE_C_FLAGS_RELEASE="-Os -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$jpeg_prefix" >/dev/null
  cmake --build "$work/build" -j"$(nproc)" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
fi

# The same library for the host with clang's fuzzing and sanitizer instrumentation, for the
# fuzz targets (fuzz/), so that coverage and checks reach into it; without the SIMD code,
# every decoding step is instrumented C.
fuzz_jpeg_prefix=$cache/libjpeg-turbo-fuzz
if [ ! -f "$fuzz_jpeg_prefix/lib/libjpeg.a" ]; then
  echo "setup: building libjpeg-turbo for the fuzz targets into $fuzz_jpeg_prefix"
  work=$cache/libjpeg-src-fuzz
  unpack_jpeg_source "$work"
  cmake -S "$srcdir" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_ARITH_DEC=ON -DWITH_SIMD=OFF \
    -DCMAKE_C_COMPILER=clang \
    -DCMAKE_C_FLAGS="-g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    >/dev/null
  cmake --build "$work/build" -j"$(nproc)" --target jpeg-static >/dev/null
  mkdir -p "$fuzz_jpeg_prefix/lib" "$fuzz_jpeg_prefix/include"
  cp "$work/build/libjpeg.a" "$fuzz_jpeg_prefix/lib/"
  cp "$srcdir/jpeglib.h" "$srcdir/jerror.h" "$srcdir/jmorecfg.h" "$work/build/jconfig.h" "$fuzz_jpeg_prefix/include/"
  rm -rf "$work"
fi

echo "setup: ready (libjpeg for Win32 in $jpeg_prefix, for the fuzz targets in $fuzz_jpeg_prefix)"
