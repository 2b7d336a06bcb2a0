# The container reader's tests; the real files (if present) are read from the shared media folder.
find_program(KINETTO_FFPROBE_EXECUTABLE ffprobe)
if(NOT KINETTO_FFPROBE_EXECUTABLE)
  message(WARNING "ffprobe not found: the reader's real-file tests will fail")
  set(KINETTO_FFPROBE_EXECUTABLE "")
endif()

kinetto_add_gtest(webmparser_test tests/webmparser_test.cpp LIBS kinetto_webm)
target_compile_definitions(webmparser_test PRIVATE KINETTO_FFPROBE="${KINETTO_FFPROBE_EXECUTABLE}")
