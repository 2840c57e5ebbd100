# The fuzz targets by name: fuzz/<Name>Fuzz.cpp builds fuzz_<name>, with its seeds in
# fuzz/corpus/<name>/, its dictionary (if any) in fuzz/dict/<name>.dict and its libFuzzer
# options in fuzz/options/<name>.options. The check build runs each briefly as a test.
set(KALEIDRA_FUZZ_TARGETS package dib midi mpegaudio jpeg manifest builder_media clip)
