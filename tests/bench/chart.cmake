# chart
kvr_add_bench(kvr_bench_chart bench_chart.cpp)
