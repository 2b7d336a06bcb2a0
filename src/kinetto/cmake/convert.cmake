# YUV-to-BGRA conversion: the scalar reference and one vector kernel per x86
# instruction set, each file compiled for its own target and picked at run time.
add_library(kinetto_convert STATIC ${KINETTO_ROOT}/src/kinetto/yuvconvert.cpp)
set_target_properties(kinetto_convert PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kinetto_convert PUBLIC kinetto_foundation)

function(kinetto_convert_add_kernel isa)
  set(source ${KINETTO_ROOT}/src/kinetto/yuvconvert_${isa}.cpp)
  target_sources(kinetto_convert PRIVATE ${source})
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${ARGN}")
endfunction()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  kinetto_convert_add_kernel(sse2 -msse2)
  kinetto_convert_add_kernel(ssse3 -mssse3)
  kinetto_convert_add_kernel(avx2 -mavx2)
  kinetto_convert_add_kernel(avx512 -mavx512f -mavx512bw -mavx512vl)
  kinetto_convert_add_kernel(avx512vbmi -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vnni)
  target_compile_definitions(kinetto_convert PRIVATE KINETTO_YUV_X86=1)
endif()
