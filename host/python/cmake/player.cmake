# The stand-in host's script modules for streams (`tavikio`) and textures
# (`ostrum`), and its main loop (`hostloop`), placed with the other script
# modules in ${CMAKE_BINARY_DIR}/python.
foreach(module ostrum tavikio)
  Python3_add_library(${module}_pymodule MODULE WITH_SOABI ${KINETTO_ROOT}/host/python/${module}module.cpp)
  set_target_properties(${module}_pymodule PROPERTIES
    OUTPUT_NAME ${module}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
  target_include_directories(${module}_pymodule PRIVATE ${KINETTO_ROOT}/src/kinetto)  # pycompat.h
  target_link_libraries(${module}_pymodule PRIVATE tavik kinetto_warnings)
endforeach()
target_link_libraries(tavikio_pymodule PRIVATE kwin)
configure_file(${KINETTO_ROOT}/host/python/hostloop.py ${CMAKE_BINARY_DIR}/python/hostloop.py COPYONLY)
