# display
kvr_add_bench(kvr_bench_display bench_display.cpp)
