# The stand-in host's script module `tavik`, placed with the other script modules
# in ${CMAKE_BINARY_DIR}/python.
Python3_add_library(tavik_pymodule MODULE WITH_SOABI ${KINETTO_ROOT}/host/python/tavikmodule.cpp)
set_target_properties(tavik_pymodule PROPERTIES
  OUTPUT_NAME tavik
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
target_include_directories(tavik_pymodule PRIVATE ${KINETTO_ROOT}/src/kinetto)  # pycompat.h
target_link_libraries(tavik_pymodule PRIVATE tavik kinetto_warnings)
