# The Vorbis decoder's tests compare against ffmpeg's libvorbis decode, run at test time.
find_program(KINETTO_FFMPEG_EXECUTABLE ffmpeg)
if(NOT KINETTO_FFMPEG_EXECUTABLE)
  message(WARNING "ffmpeg not found: the Vorbis reference tests will fail")
  set(KINETTO_FFMPEG_EXECUTABLE "")
endif()

kinetto_add_gtest(vorbisdecoder_test
  tests/vorbisdecoder_test.cpp
  tests/vorbisreference.cpp
  LIBS kinetto_vorbis PkgConfig::VORBIS)
target_compile_definitions(vorbisdecoder_test PRIVATE KINETTO_FFMPEG="${KINETTO_FFMPEG_EXECUTABLE}")
