# The Debian package, built by scripts/package. Its dependencies come from dpkg-shlibdeps, so
# they follow the libraries the executable really links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "The Corvane developers <maintainers@corvane.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop front end of the morvix VPN client")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVANE_HOME_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Passwords are kept through the Secret Service; without a provider they are not remembered.
# In a Wayland session the window runs as a native Wayland client with Qt's Wayland platform;
# without it, it falls back to XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, qt6-wayland")
# Stock GNOME has no notification area; the extension gives it one for the tray icon.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# The long description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane Secure Client is the window of a VPN client. It carries no tunnel
traffic itself: the local agent morvix builds and runs the tunnel, and
Corvane drives it over a WebSocket on the loopback interface.
.
With it a user keeps connection profiles, with passwords and secrets in the
Secret Service keyring, connects with an optional one-time password, is
reconnected when a tunnel is lost, watches status, traffic counters and
routes, and keeps the window in the notification area while connected.")

include(CPack)
