# The stand-in host audio module's script module `quorin`, placed with the other
# script modules in ${CMAKE_BINARY_DIR}/python.
Python3_add_library(quorin_pymodule MODULE WITH_SOABI ${KINETTO_ROOT}/host/python/quorinmodule.cpp)
set_target_properties(quorin_pymodule PROPERTIES
  OUTPUT_NAME quorin
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
target_include_directories(quorin_pymodule PRIVATE ${KINETTO_ROOT}/src/kinetto)  # pycompat.h
target_link_libraries(quorin_pymodule PRIVATE tavik kinetto_warnings)
