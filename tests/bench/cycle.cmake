# cycle
kvr_add_bench(kvr_bench_cycle bench_cycle.cpp)
