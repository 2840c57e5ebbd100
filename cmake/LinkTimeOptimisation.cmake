# Release trees link with link-time optimisation: with the whole program in view the
# compiler turns the decoder's per-sample PcmOutput::appendSample calls into inlined code
# for the one output the program has (BENCHMARKS.md, MPEG audio decoding). Included
# before any target is made; -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF turns it off.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT KALEIDRA_SANITIZE AND NOT DEFINED CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT KALEIDRA_IPO OUTPUT ipo_message LANGUAGES C CXX)
  if(KALEIDRA_IPO)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(WARNING "link-time optimisation not available: ${ipo_message}")
  endif()
endif()
