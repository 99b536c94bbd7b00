# The real window and transport against misbehaving sources on 127.0.0.1.
kvr_add_test(tst_faults tst_faults.cpp)
target_link_libraries(tst_faults PRIVATE kvr_loggersim)
