# The Wwise sink: C++ tests against a recording manager and the stand-in
# manager's pull thread, and script tests through _kinetto and quorin.
kinetto_add_gtest(wwiseaudiosink_test tests/wwiseaudiosink_test.cpp LIBS kinetto_wwise)

kinetto_add_pytest(wwise_py tests/py/test_wwise.py
  ENV PYTHONPATH=${CMAKE_BINARY_DIR}/python
  DEPENDS _kinetto quorin_pymodule tavik_pymodule tavikio_pymodule ostrum_pymodule)
