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
