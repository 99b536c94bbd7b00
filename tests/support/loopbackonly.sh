#!/bin/sh
# Passes only where the network has nothing but loopback, as in the
# namespace scripts/test makes: the tests' configurations and the first-start
# test name the logger's default, private address, and outside that
# namespace a mistake would reach for it. /proc/net/dev lists the interfaces
# of this process's own network namespace.
awk 'NR > 2 {
       name = $1; sub(/:.*/, "", name)
       if (name != "lo") { print "network interface " name " present"; found = 1 }
     }
     END {
       if (found) print "run the tests where only loopback exists, as scripts/test does"
       exit found
     }' /proc/net/dev
