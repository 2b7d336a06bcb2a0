# The video decoder's tests compare against vpxdec (and ffmpeg for alpha), run at test time.
kinetto_add_gtest(vpxdecoder_test
  tests/vpxdecoder_test.cpp
  tests/vpxreference.cpp
  LIBS kinetto_vpx kinetto_webm)
