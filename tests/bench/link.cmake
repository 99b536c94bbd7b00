# link
kvr_add_bench(kvr_bench_link bench_link.cpp)
