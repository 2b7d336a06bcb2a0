# The player, its deleter and the script binding, and the Python extension
# `_kinetto` that carries them with the whole pipeline.
add_library(kinetto_player STATIC
  ${KINETTO_ROOT}/src/kinetto/kinetto.cpp
  ${KINETTO_ROOT}/src/kinetto/kinettodeleter.cpp
  ${KINETTO_ROOT}/src/kinetto/script/scriptconversion.cpp
  ${KINETTO_ROOT}/src/kinetto/script/kinettobinding.cpp
  ${KINETTO_ROOT}/src/kinetto/script/waveoutaudiosinkbinding.cpp
  ${KINETTO_ROOT}/src/kinetto/script/moduleregistries.cpp)
set_target_properties(kinetto_player PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(kinetto_player PUBLIC ${KINETTO_ROOT}/src/kinetto/script)
target_link_libraries(kinetto_player PUBLIC
  kinetto_objmodel kinetto_controller kinetto_webm kinetto_vpx kinetto_convert kinetto_vorbis)

# The load-time registrations live in the module itself: nothing refers to
# them, so a static library would leave them out.
Python3_add_library(_kinetto MODULE WITH_SOABI
  ${KINETTO_ROOT}/src/kinetto/script/kinettomodule.cpp
  ${KINETTO_ROOT}/src/kinetto/script/moduleregistrations.cpp)
set_target_properties(_kinetto PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(_kinetto PRIVATE kinetto_player)
