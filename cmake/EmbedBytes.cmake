# cmake -DINPUT=player.exe -DOUTPUT=PlayerImage.cpp -DHEADER=tools/studio/core/PlayerTemplate.h
#       -DNAMESPACE=kaleidra::studio -DNAME=kPlayerImage -P EmbedBytes.cmake
# Writes a file's bytes as the byte table NAME (and NAME##Size) that HEADER declares.
# Stops with an error when the file is missing or is no Windows program, so that nothing
# is built around an empty image.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "the image to embed is missing: ${INPUT}")
endif()
file(SIZE "${INPUT}" size)
file(READ "${INPUT}" head LIMIT 2 HEX)
if(size EQUAL 0 OR NOT head STREQUAL "4d5a")
  message(FATAL_ERROR "the image to embed is empty or no Windows program: ${INPUT}")
endif()

file(READ "${INPUT}" hex HEX)
# 32 bytes a line (CMake's expressions have no counted repeats: the line is spelt out).
string(REPEAT "0x..," 32 line)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT} (${size} bytes) by cmake/EmbedBytes.cmake.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "extern const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
  "extern const std::size_t ${NAME}Size = sizeof ${NAME};\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
