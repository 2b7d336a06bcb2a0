# libyuv serves only as the speed reference here; the module never links it.
find_path(KINETTO_LIBYUV_INCLUDE_DIR libyuv.h)
find_library(KINETTO_LIBYUV_LIBRARY yuv)
if(KINETTO_LIBYUV_INCLUDE_DIR AND KINETTO_LIBYUV_LIBRARY)
  kinetto_add_benchmark(convert_bench bench/convert_bench.cpp LIBS kinetto_convert ${KINETTO_LIBYUV_LIBRARY})
  target_include_directories(convert_bench SYSTEM PRIVATE ${KINETTO_LIBYUV_INCLUDE_DIR})
else()
  message(STATUS "libyuv not found: convert_bench is off")
endif()
