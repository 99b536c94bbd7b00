# link
kvr_add_bench(kvr_bench_link bench_link.cpp)
target_compile_definitions(kvr_bench_link PRIVATE
    KVR_SOURCE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/../data")
