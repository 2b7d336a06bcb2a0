# The Vorbis decoder's tests compare against ffmpeg's libvorbis decode and
# ffprobe's packet list, both run at test time.
find_program(KINETTO_FFMPEG_EXECUTABLE ffmpeg)
find_program(KINETTO_FFPROBE_EXECUTABLE ffprobe)
if(NOT KINETTO_FFMPEG_EXECUTABLE OR NOT KINETTO_FFPROBE_EXECUTABLE)
  message(WARNING "ffmpeg or ffprobe not found: the Vorbis reference tests will fail")
endif()

kinetto_add_gtest(vorbisdecoder_test
  tests/vorbisdecoder_test.cpp
  tests/vorbisreference.cpp
  LIBS kinetto_vorbis kinetto_webm PkgConfig::VORBIS)
# An empty path (tool not found) makes the reference helpers fail with a message.
set(vorbis_ffmpeg "${KINETTO_FFMPEG_EXECUTABLE}")
set(vorbis_ffprobe "${KINETTO_FFPROBE_EXECUTABLE}")
if(NOT vorbis_ffmpeg)
  set(vorbis_ffmpeg "")
endif()
if(NOT vorbis_ffprobe)
  set(vorbis_ffprobe "")
endif()
target_compile_definitions(vorbisdecoder_test PRIVATE
  KINETTO_FFMPEG="${vorbis_ffmpeg}" KINETTO_FFPROBE="${vorbis_ffprobe}")
