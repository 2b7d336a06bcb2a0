# Playback control and audio output: the controller with its clock and
# statistics, the audio sink interface and the waveOut sink.
add_library(kinetto_controller STATIC
  ${KINETTO_ROOT}/src/kinetto/pausablestopwatch.cpp
  ${KINETTO_ROOT}/src/kinetto/playbackstatistics.cpp
  ${KINETTO_ROOT}/src/kinetto/videocontroller.cpp
  ${KINETTO_ROOT}/src/kinetto/waveoutaudiosink.cpp)
set_target_properties(kinetto_controller PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kinetto_controller PUBLIC kinetto_foundation)
