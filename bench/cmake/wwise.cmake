kinetto_add_benchmark(wwise_bench bench/wwise_bench.cpp LIBS kinetto_wwise)
