# The decode pipeline against plain libvpx on the same packets.
kinetto_add_benchmark(decode_bench bench/decode_bench.cpp LIBS kinetto_vpx kinetto_webm kinetto_testdoubles)
