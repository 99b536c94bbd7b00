# request cycle
kvr_add_test(tst_pollcycle tst_pollcycle.cpp)
