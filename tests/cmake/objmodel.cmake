# The host object model and script services, through the test class Gadget: C++
# tests, and script tests in /usr/bin/python3 through the test module
# `_objmodeltest`, placed with the host's module `tavik` in ${CMAKE_BINARY_DIR}/python.
add_library(objmodel_gadget STATIC ${KINETTO_ROOT}/tests/objmodel_gadget.cpp)
set_target_properties(objmodel_gadget PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(objmodel_gadget PUBLIC kinetto_objmodel)

kinetto_add_gtest(objmodel_test tests/objmodel_test.cpp LIBS objmodel_gadget)

Python3_add_library(objmodel_testmodule MODULE WITH_SOABI ${KINETTO_ROOT}/tests/objmodel_testmodule.cpp)
set_target_properties(objmodel_testmodule PROPERTIES
  OUTPUT_NAME _objmodeltest
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
target_link_libraries(objmodel_testmodule PRIVATE objmodel_gadget kinetto_warnings)

kinetto_add_pytest(objmodel_py tests/py/test_objmodel.py
  ENV PYTHONPATH=${CMAKE_BINARY_DIR}/python
  DEPENDS objmodel_testmodule tavik_pymodule)
