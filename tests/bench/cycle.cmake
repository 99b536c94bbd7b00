# cycle
kvr_add_bench(kvr_bench_cycle bench_cycle.cpp)
target_compile_definitions(kvr_bench_cycle PRIVATE
    KVR_SOURCE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/../data")
