# The WebM container reader, its reader thread and the container reader factory.
add_library(kinetto_webm STATIC
  ${KINETTO_ROOT}/src/kinetto/webmparser.cpp
  ${KINETTO_ROOT}/src/kinetto/ivideocontainerparser.cpp)
set_target_properties(kinetto_webm PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kinetto_webm PUBLIC kinetto_foundation nestegg_webm)
