# alarms
kvr_add_bench(kvr_bench_alarms bench_alarms.cpp)
