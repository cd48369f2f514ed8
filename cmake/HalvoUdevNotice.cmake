# Run by `cmake --install` after it placed the udev rule (HALVO_INSTALL_UDEVRULESDIR, relative to the
# prefix or absolute): where udev does not read rules, says how to put the rule where it does.
set(halvo_rules_dir "${HALVO_INSTALL_UDEVRULESDIR}")
if(NOT IS_ABSOLUTE "${halvo_rules_dir}")
  set(halvo_rules_dir "${CMAKE_INSTALL_PREFIX}/${halvo_rules_dir}")
endif()
string(REGEX REPLACE "/+$" "" halvo_rules_dir "${halvo_rules_dir}")
# udev's system, runtime and administrator's rules folders.
if(NOT halvo_rules_dir MATCHES "^(/usr/lib|/usr/local/lib|/lib|/run|/etc)/udev/rules\\.d$")
  message(STATUS "The udev rule is in ${halvo_rules_dir}, where udev does not read it. To let users "
    "open the device without root, run:\n"
    "  sudo install -m 644 ${halvo_rules_dir}/70-halvo.rules /etc/udev/rules.d/ && "
    "sudo udevadm control --reload-rules && sudo udevadm trigger")
endif()
