# The stand-in host's script services and object model, compiled into the host
# library itself, so that the module and every helper module share one class
# registry, one listener list and one wrapper type.
target_sources(tavik PRIVATE
  ${KINETTO_ROOT}/host/script/classregistry.cpp
  ${KINETTO_ROOT}/host/script/hostevents.cpp
  ${KINETTO_ROOT}/host/script/identifiers.cpp
  ${KINETTO_ROOT}/host/script/scriptarguments.cpp
  ${KINETTO_ROOT}/host/script/scriptattributes.cpp
  ${KINETTO_ROOT}/host/script/scriptcallback.cpp
  ${KINETTO_ROOT}/host/script/scriptexceptions.cpp
  ${KINETTO_ROOT}/host/script/scriptmodule.cpp
  ${KINETTO_ROOT}/host/script/scripttypes.cpp)
target_include_directories(tavik
  PUBLIC ${KINETTO_ROOT}/host/script/include
  PRIVATE ${KINETTO_ROOT}/src/kinetto)  # pycompat.h only
# The library is loaded into /usr/bin/python3, which carries the interpreter
# itself: it must not link libpython (that would be a second interpreter), and
# its interpreter symbols resolve against the process. Executables that load it
# without an interpreter of their own (the C++ tests) link libpython instead.
target_link_libraries(tavik PUBLIC
  Python3::Module
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:Python3::Python>)
