# transport
kvr_add_test(tst_curltransport tst_curltransport.cpp)
kvr_add_test(tst_loggersim tst_loggersim.cpp)
