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

# The lifecycle on a real X server (xvfb-run picks a free display) under a
# session bus of its own: the window, the fake screen saver and the source in
# the test, the focus taken by another program's window, and the built
# program ended by signals.
find_program(KVR_DBUS_RUN_SESSION dbus-run-session REQUIRED)
find_program(KVR_XVFB_RUN xvfb-run REQUIRED)
find_program(KVR_XDOTOOL xdotool REQUIRED)
find_program(KVR_XMESSAGE xmessage REQUIRED)
# No service directories: nothing on this bus is started on demand.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lifecycle-bus.conf
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n")
# The test starts itself again under dbus-run-session and xvfb-run.
kvr_add_test(tst_lifecycle tst_lifecycle.cpp formharness.h GROUP lifecycle)
target_link_libraries(kvr_tests_lifecycle PRIVATE Qt6::DBus)
add_dependencies(kvr_tests_lifecycle kvr_davirar)
set_property(TEST tst_lifecycle APPEND PROPERTY ENVIRONMENT
    "KVR_PROGRAM=$<TARGET_FILE:kvr_davirar>"
    "KVR_DBUS_RUN_SESSION=${KVR_DBUS_RUN_SESSION}"
    "KVR_LIFECYCLE_BUS_CONFIG=${CMAKE_CURRENT_BINARY_DIR}/lifecycle-bus.conf"
    "KVR_XVFB_RUN=${KVR_XVFB_RUN}"
    "KVR_XDOTOOL=${KVR_XDOTOOL}"
    "KVR_XMESSAGE=${KVR_XMESSAGE}")
