# replies
kvr_add_test(tst_addressnormalizer tst_addressnormalizer.cpp)
kvr_add_test(tst_formbody tst_formbody.cpp)
kvr_add_test(tst_jsontext tst_jsontext.cpp)
kvr_add_test(tst_numberreader tst_numberreader.cpp)
kvr_add_test(tst_restresponse tst_restresponse.cpp)
kvr_add_test(tst_projectreply tst_projectreply.cpp replyfiles.h)
# Its state fixture and description are its own, under the names the values
# test uses for its own: it compiles apart from the others.
set_source_files_properties(tst_projectreply.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
kvr_add_test(tst_valuesreply tst_valuesreply.cpp replyfiles.h)
kvr_add_test(tst_outofrangenotices tst_outofrangenotices.cpp)
