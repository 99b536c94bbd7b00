# The floor of a poll on this machine: no program code, no QtTest.
add_executable(kvr_bench_pollfloor bench_pollfloor.cpp)
target_link_libraries(kvr_bench_pollfloor PRIVATE Qt6::Widgets CURL::libcurl)
set_target_properties(kvr_bench_pollfloor PROPERTIES AUTOMOC OFF AUTOUIC OFF)
