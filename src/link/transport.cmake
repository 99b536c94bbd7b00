target_sources(kvr_core PRIVATE
    resttransport.h
    curltransport.h curltransport.cpp
)
