# cmake -DINPUT=ssunstl.exe -DOUTPUT=UninstallerImage.cpp -P EmbedUninstaller.cmake
# Writes the uninstaller's image as the byte table that install/UninstallerImage.h
# declares. Stops with an error when the image is missing or is no Windows program, so a
# player is never built without it.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "the uninstaller's image is missing: ${INPUT}")
endif()
file(SIZE "${INPUT}" size)
file(READ "${INPUT}" head LIMIT 2 HEX)
if(size EQUAL 0 OR NOT head STREQUAL "4d5a")
  message(FATAL_ERROR "the uninstaller's image is empty or no Windows program: ${INPUT}")
endif()

file(READ "${INPUT}" hex HEX)
# 16 bytes a line (CMake's expressions have no counted repeats: the line is spelt out).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT} (${size} bytes) by cmake/EmbedUninstaller.cmake.\n"
  "#include \"install/UninstallerImage.h\"\n\n"
  "namespace kaleidra {\n\n"
  "extern const unsigned char kUninstallerImage[] = {\n    ${bytes}\n};\n"
  "extern const std::size_t kUninstallerImageSize = sizeof kUninstallerImage;\n\n"
  "}  // namespace kaleidra\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
