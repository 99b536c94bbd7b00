target_sources(kvr_link PRIVATE
    resttransport.h
    replytext.h replytext.cpp
    curltransport.h curltransport.cpp
)
