# How everything the Win32 player links is compiled for size: the player's own code
# (CMakeLists.txt includes this file) and libjpeg-turbo (scripts/setup.sh builds it with
# this file as CMAKE_PROJECT_INCLUDE and KALEIDRA_BUILDING_LIBJPEG set, through the same
# toolchain file: the same compiler, SSE2 doubles). Every function in a section of its own,
# so that the linker's garbage collection keeps only what the player uses; no unwind
# tables: nothing in the player unwinds; optimised for size in Release (the MPEG audio
# decoder sets -O2 for itself). C and C++ only: the flags mean nothing to libjpeg's NASM
# sources.
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections>
  $<$<COMPILE_LANGUAGE:C,CXX>:-fno-asynchronous-unwind-tables>
  $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release>>:-Os>)

# A section per object too, for libjpeg alone. For PE, GCC puts each zero-filled object
# of a file built with -fdata-sections into a ".data$NAME" section instead of .bss, so
# that the program stores its zeros: the player's own zero-filled state (the package's
# directory, the filters' histories) would add some 280 KB to the file. libjpeg has no
# such objects, and there the flag lets the linker drop the compressor's tables and,
# with them, its SIMD colour conversions: the shipped player is 390,158 bytes with it and
# 427,022 without (BENCHMARKS.md).
if(KALEIDRA_BUILDING_LIBJPEG)
  add_compile_options($<$<COMPILE_LANGUAGE:C>:-fdata-sections>)
endif()
