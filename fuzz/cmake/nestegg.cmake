# libFuzzer target for the demultiplexer alone; seed it with tests/fixtures.
add_executable(nestegg_fuzz ${KINETTO_ROOT}/fuzz/nestegg_fuzz.cpp)
target_compile_options(nestegg_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(nestegg_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(nestegg_fuzz PRIVATE nestegg_webm kinetto_warnings)
# Coverage feedback from our own layer (libwebm comes prebuilt).
target_compile_options(nestegg_webm PRIVATE -fsanitize=fuzzer-no-link)
