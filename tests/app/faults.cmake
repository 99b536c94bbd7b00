# The real window and transport against misbehaving sources on 127.0.0.1.
kvr_add_test(tst_faults tst_faults.cpp)
set_tests_properties(tst_faults PROPERTIES COST 30) # one of the longest: starts first
# A values reply with one number beyond the double range, over loopback.
kvr_add_test(tst_widevalues tst_widevalues.cpp)
