# libjpeg (release-6b interface): Debian's libjpeg62-turbo on the host, the static
# library that scripts/setup.sh cross-builds for the Win32 player, and the one it builds
# with the fuzzing instrumentation for the fuzz targets.
if(KALEIDRA_WEB)
  if(NOT EXISTS "${KALEIDRA_WEB_LIBS}/lib/libjpeg.a")
    message(FATAL_ERROR "libjpeg for WebAssembly not found under '${KALEIDRA_WEB_LIBS}': run scripts/setup.sh")
  endif()
  add_library(kaleidra_jpeg STATIC IMPORTED)
  set_target_properties(kaleidra_jpeg PROPERTIES
    IMPORTED_LOCATION "${KALEIDRA_WEB_LIBS}/lib/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${KALEIDRA_WEB_LIBS}/include")
elseif(KALEIDRA_WIN32)
  if(NOT EXISTS "${KALEIDRA_JPEG_WIN32}/lib/libjpeg.a")
    message(FATAL_ERROR "libjpeg for Win32 not found under '${KALEIDRA_JPEG_WIN32}': run scripts/setup.sh")
  endif()
  add_library(kaleidra_jpeg STATIC IMPORTED)
  set_target_properties(kaleidra_jpeg PROPERTIES
    IMPORTED_LOCATION "${KALEIDRA_JPEG_WIN32}/lib/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${KALEIDRA_JPEG_WIN32}/include")
elseif(KALEIDRA_FUZZ)
  if(NOT EXISTS "${KALEIDRA_JPEG_FUZZ}/lib/libjpeg.a")
    message(FATAL_ERROR "instrumented libjpeg not found under '${KALEIDRA_JPEG_FUZZ}': run scripts/setup.sh")
  endif()
  add_library(kaleidra_jpeg STATIC IMPORTED)
  set_target_properties(kaleidra_jpeg PROPERTIES
    IMPORTED_LOCATION "${KALEIDRA_JPEG_FUZZ}/lib/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${KALEIDRA_JPEG_FUZZ}/include")
else()
  find_package(JPEG REQUIRED)
  add_library(kaleidra_jpeg INTERFACE)
  target_link_libraries(kaleidra_jpeg INTERFACE JPEG::JPEG)
endif()
