find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis ogg)

find_path(WEBM_INCLUDE_DIR webm/webm_parser.h REQUIRED)
find_library(WEBM_LIBRARY webm REQUIRED)
add_library(webm::webm UNKNOWN IMPORTED)
set_target_properties(webm::webm PROPERTIES
  IMPORTED_LOCATION ${WEBM_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${WEBM_INCLUDE_DIR})

if(NOT Python3_EXECUTABLE)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module Development.Embed)
find_path(PY3C_INCLUDE_DIR py3c.h PATH_SUFFIXES py3c REQUIRED)
get_filename_component(PY3C_INCLUDE_PARENT ${PY3C_INCLUDE_DIR} DIRECTORY)

if(KINETTO_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KINETTO_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are off")
    set(KINETTO_BENCH OFF)
  endif()
endif()
