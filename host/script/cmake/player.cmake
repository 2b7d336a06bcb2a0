# The stand-in host's streams and textures, compiled into the host library.
target_sources(tavik PRIVATE
  ${KINETTO_ROOT}/host/script/streams.cpp
  ${KINETTO_ROOT}/host/script/textures.cpp)
