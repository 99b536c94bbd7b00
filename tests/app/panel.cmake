# The wall panel of the Linux touch build on a real X server (xvfb-run picks
# a free display) of a panel's size: the window filling the screen, and Qt's
# on-screen keyboard with the program's layout, clicked with xdotool.
find_program(KVR_XVFB_RUN xvfb-run REQUIRED)
find_program(KVR_XDOTOOL xdotool REQUIRED)
kvr_add_test(tst_panelkeyboard tst_panelkeyboard.cpp formharness.h GROUP panel)
set_property(TEST tst_panelkeyboard APPEND PROPERTY ENVIRONMENT
    "KVR_XVFB_RUN=${KVR_XVFB_RUN}"
    "KVR_XDOTOOL=${KVR_XDOTOOL}"
    "KVR_KEYBOARD_LAYOUTS=${PROJECT_BINARY_DIR}/share/kvr-davirar/keyboard")
