# history
kvr_add_bench(kvr_bench_history bench_history.cpp)
