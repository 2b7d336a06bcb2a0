# The stand-in host audio module's input manager, compiled into the host library.
target_sources(tavik PRIVATE ${KINETTO_ROOT}/host/script/audioinput.cpp)
