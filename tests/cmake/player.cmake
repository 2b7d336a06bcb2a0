# The player through the real module: script tests in /usr/bin/python3 with the
# module and the stand-in host's script modules on the path.
kinetto_add_pytest(player_py tests/py/test_player.py
  ENV PYTHONPATH=${CMAKE_BINARY_DIR}/python)
kinetto_add_pytest(playback_py tests/py/test_playback.py
  ENV PYTHONPATH=${CMAKE_BINARY_DIR}/python)

# The class definitions, registries and conversions from C++; the load-time
# registrations are compiled in, as in the module, with every sink class the
# module carries.
kinetto_add_gtest(kinetto_test
  tests/kinetto_test.cpp
  src/kinetto/script/moduleregistrations.cpp
  LIBS kinetto_player)
if(TARGET kinetto_wwise)
  target_link_libraries(kinetto_test PRIVATE kinetto_wwise)
  target_compile_definitions(kinetto_test PRIVATE KINETTO_WITH_WWISE_SINK=1)
endif()
