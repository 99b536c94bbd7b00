# Keep-awake of the Linux touch build over the session bus: a private
# dbus-daemon, a fake screen saver in the test and the real hooks in a probe.
find_program(KVR_DBUS_DAEMON dbus-daemon REQUIRED)
add_executable(kvr_keepawake_probe keepawakeprobe.cpp)
target_link_libraries(kvr_keepawake_probe PRIVATE kvr_app)
set_target_properties(kvr_keepawake_probe PROPERTIES AUTOMOC OFF AUTOUIC OFF)

# An executable of its own: the desktop build has no such test, and the
# folder's shared one then stays the same in both builds (and is taken from
# the compiler cache in the touch build).
kvr_add_test(tst_keepawake tst_keepawake.cpp GROUP keepawake)
target_link_libraries(kvr_tests_keepawake PRIVATE Qt6::DBus)
add_dependencies(kvr_tests_keepawake kvr_keepawake_probe)
set_property(TEST tst_keepawake APPEND PROPERTY ENVIRONMENT
    "KVR_KEEPAWAKE_PROBE=$<TARGET_FILE:kvr_keepawake_probe>"
    "KVR_DBUS_DAEMON=${KVR_DBUS_DAEMON}")
