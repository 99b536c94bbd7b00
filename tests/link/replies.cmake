# replies
kvr_add_test(tst_addressnormalizer tst_addressnormalizer.cpp)
kvr_add_test(tst_formbody tst_formbody.cpp)
kvr_add_test(tst_jsontext tst_jsontext.cpp)
kvr_add_test(tst_numberreader tst_numberreader.cpp)
kvr_add_test(tst_restresponse tst_restresponse.cpp)
kvr_add_test(tst_projectreply tst_projectreply.cpp replyfiles.h)
kvr_add_test(tst_valuesreply tst_valuesreply.cpp replyfiles.h)
kvr_add_test(tst_outofrangenotices tst_outofrangenotices.cpp)
