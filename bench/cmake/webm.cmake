# The WebM reader from memory: packets per second and stream reads per packet.
kinetto_add_benchmark(webmparser_bench bench/webmparser_bench.cpp LIBS kinetto_webm kinetto_testdoubles)
