# request cycle
kvr_add_test(tst_pollcycle tst_pollcycle.cpp)
kvr_add_test(tst_loggersession tst_loggersession.cpp)
