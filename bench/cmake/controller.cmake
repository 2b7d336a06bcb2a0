# Real-time 1080p playback through the controller and the waveOut sink, paired
# with bare paced libvpx decoding of the same packets.
if(TARGET kinetto_webm AND TARGET kinetto_vpx AND TARGET kinetto_vorbis)
  kinetto_add_benchmark(playback_bench
    bench/playback_bench.cpp
    LIBS kinetto_controller kinetto_webm kinetto_vpx kinetto_convert kinetto_vorbis kinetto_testdoubles PkgConfig::VPX)
endif()
