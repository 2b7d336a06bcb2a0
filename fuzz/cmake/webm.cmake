# libFuzzer target for the WebM reader with its thread; run by fuzz/run_fuzz.sh.
add_executable(webmparser_fuzz ${KINETTO_ROOT}/fuzz/webmparser_fuzz.cpp)
target_compile_options(webmparser_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(webmparser_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(webmparser_fuzz PRIVATE kinetto_webm kinetto_testdoubles kinetto_warnings)
# Coverage feedback from the reader itself.
target_compile_options(kinetto_webm PRIVATE -fsanitize=fuzzer-no-link)
