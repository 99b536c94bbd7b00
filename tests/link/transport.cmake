# transport
kvr_add_test(tst_curltransport tst_curltransport.cpp)
set_tests_properties(tst_curltransport PROPERTIES COST 20) # one of the longest: starts first
kvr_add_test(tst_loggersim tst_loggersim.cpp)
