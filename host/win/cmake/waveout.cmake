# The stand-in waveOut device, part of the stand-in Windows layer.
target_sources(kwin PRIVATE ${KINETTO_ROOT}/host/win/waveout.cpp)
