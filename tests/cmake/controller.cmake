# The controller alone over fakes of the reader and decoders (their factories
# come from fakepipeline.cpp), the waveOut sink on the stand-in device, the
# stopwatch and the statistics.
kinetto_add_gtest(controller_unit_test
  tests/pausablestopwatch_test.cpp
  tests/playbackstatistics_test.cpp
  tests/waveoutdevice_test.cpp
  tests/waveoutaudiosink_test.cpp
  tests/videocontroller_test.cpp
  tests/fakepipeline.cpp
  LIBS kinetto_controller)

# End to end over the real reader and decoders; ffprobe lists the reference
# picture times.
if(TARGET kinetto_webm AND TARGET kinetto_vpx AND TARGET kinetto_vorbis)
  find_program(KINETTO_FFPROBE_EXECUTABLE ffprobe)
  if(NOT KINETTO_FFPROBE_EXECUTABLE)
    message(WARNING "ffprobe not found: the playback tests will fail")
    set(KINETTO_FFPROBE_EXECUTABLE ffprobe)
  endif()
  kinetto_add_gtest(playback_test
    tests/playback_test.cpp
    LIBS kinetto_controller kinetto_webm kinetto_vpx kinetto_convert kinetto_vorbis)
  target_compile_definitions(playback_test PRIVATE KINETTO_FFPROBE="${KINETTO_FFPROBE_EXECUTABLE}")
endif()

if(TARGET kinetto_webm AND TARGET kinetto_vpx AND TARGET kinetto_vorbis)
  kinetto_add_gtest(playback_stress_test
    tests/playback_stress_test.cpp
    LIBS kinetto_controller kinetto_webm kinetto_vpx kinetto_convert kinetto_vorbis)
  target_compile_definitions(playback_stress_test PRIVATE KINETTO_FFPROBE="${KINETTO_FFPROBE_EXECUTABLE}")
endif()
