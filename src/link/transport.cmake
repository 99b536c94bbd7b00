target_sources(kvr_link PRIVATE
    resttransport.h
    replytext.h replytext.cpp
)
# The fuzz build feeds replies to their readers and never sends a request:
# without the transport it skips its costliest file (libcurl's headers and
# the worker thread).
if(NOT KVR_FUZZ)
    target_sources(kvr_link PRIVATE curltransport.h curltransport.cpp)
endif()
