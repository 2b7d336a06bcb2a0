# The host object model on the module's side: the weak reference, the player's
# error status and the class-definition helpers (header-only templates).
add_library(kinetto_objmodel STATIC
  ${KINETTO_ROOT}/src/kinetto/errorstatus.cpp
  ${KINETTO_ROOT}/src/kinetto/tavikweakref.cpp)
set_target_properties(kinetto_objmodel PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kinetto_objmodel PUBLIC kinetto_foundation Python3::Module)
