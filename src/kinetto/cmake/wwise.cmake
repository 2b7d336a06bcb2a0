# The Wwise audio sink and its script class. The module `_kinetto` (module.cmake)
# carries them; its load-time registrations refer to the class's binding.
add_library(kinetto_wwise STATIC
  ${KINETTO_ROOT}/src/kinetto/wwiseaudiosink.cpp
  ${KINETTO_ROOT}/src/kinetto/script/wwiseaudiosinkbinding.cpp)
set_target_properties(kinetto_wwise PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(kinetto_wwise PUBLIC ${KINETTO_ROOT}/src/kinetto/script)
target_link_libraries(kinetto_wwise PUBLIC kinetto_player)
if(TARGET _kinetto)
  target_link_libraries(_kinetto PRIVATE kinetto_wwise)
endif()
