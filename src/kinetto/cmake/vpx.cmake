# The VP8/VP9 video decoder with its decode and conversion threads, and the
# video decoder factory.
add_library(kinetto_vpx STATIC
  ${KINETTO_ROOT}/src/kinetto/vpxdecoder.cpp
  ${KINETTO_ROOT}/src/kinetto/ivideodecoder.cpp)
set_target_properties(kinetto_vpx PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kinetto_vpx PUBLIC kinetto_foundation kinetto_convert PkgConfig::VPX)
