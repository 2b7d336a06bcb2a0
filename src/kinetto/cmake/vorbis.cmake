# The Vorbis audio decoder and the audio decoder factory.
add_library(kinetto_vorbis STATIC
  ${KINETTO_ROOT}/src/kinetto/vorbisdecoder.cpp
  ${KINETTO_ROOT}/src/kinetto/iaudiodecoder.cpp)
set_target_properties(kinetto_vorbis PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kinetto_vorbis PUBLIC kinetto_foundation PkgConfig::VORBIS)
