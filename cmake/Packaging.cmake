# Debian packages made by CPack from the install rules in data/: `murmelo` and
# `murmelo-accountd`. Library dependencies are computed by dpkg-shlibdeps; only what no
# shared library names (Qt's platform plug-ins, tools run as programs) is listed here.
# Packaging follows a build (scripts/package.sh, or the install test after the suite's build),
# so installing does not first build every test and benchmark again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murmelo)
set(CPACK_PACKAGE_VENDOR "The Murmelo developers")
set(CPACK_PACKAGE_CONTACT "The Murmelo developers <developers@murmelo.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation for the Linux desktop")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://murmelo.app/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL murmelo accountd)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_MURMELO_PACKAGE_NAME murmelo)
set(CPACK_DEBIAN_MURMELO_PACKAGE_SECTION utils)
# The icon font draws the views' symbols; without it they fall back to plainer characters.
set(CPACK_DEBIAN_MURMELO_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-font-awesome")
set(CPACK_DEBIAN_MURMELO_PACKAGE_RECOMMENDS "qt6-wayland, wl-clipboard, wtype")
set(CPACK_DEBIAN_MURMELO_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager, murmelo-accountd")
# Tells GNOME users what is left to do once installed (enable the shell extension).
set(CPACK_DEBIAN_MURMELO_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/murmelo/postinst)
set(CPACK_COMPONENT_MURMELO_DESCRIPTION
    "push-to-talk dictation for the Linux desktop\n"
    "Hold a key anywhere, speak, release, and the words are typed at the cursor of the\n"
    "application in front. Speech is recognised on this computer with a Whisper model;\n"
    "audio, text and models never leave it. Works on X11 and Wayland desktops;\n"
    "`murmelo doctor` shows what works on yours.")

set(CPACK_DEBIAN_ACCOUNTD_PACKAGE_NAME murmelo-accountd)
set(CPACK_DEBIAN_ACCOUNTD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ACCOUNTD_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/accountd/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/accountd/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/accountd/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/accountd/postrm)
set(CPACK_COMPONENT_ACCOUNTD_DESCRIPTION
    "account service for Murmelo\n"
    "Sign-in by e-mail code and session tokens for the Murmelo dictation program, as a\n"
    "systemd service running under a user of its own, with its database in /var/lib.")

include(CPack)
