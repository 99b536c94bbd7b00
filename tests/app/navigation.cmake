# navigation
kvr_add_test(tst_navigation tst_navigation.cpp formharness.h)
