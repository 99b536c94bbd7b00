target_sources(kvr_core PRIVATE
    resttransport.h
    replytext.h replytext.cpp
    curltransport.h curltransport.cpp
)
