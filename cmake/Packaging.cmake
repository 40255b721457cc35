# Debian packages, made by CPack from the install rules: general-pos (the application) and
# general-pos-store-server (the reference store server with its sample catalogue).
# scripts/package builds them into build/packages/.

set(POS_PACKAGE_MAINTAINER "General POS developers"
    CACHE STRING "Maintainer field of the Debian packages (Name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME general-pos)
set(CPACK_PACKAGE_VENDOR "General POS")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${POS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${POS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Build-tree programs carry debug information; installed ones do not need it.
set(CPACK_STRIP_FILES ON)
# The libraries each program links go into Depends (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(POS_SERVER_ONLY)
  set(CPACK_COMPONENTS_ALL server)
else()
  set(CPACK_COMPONENTS_ALL app server)
endif()

set(CPACK_DEBIAN_APP_PACKAGE_NAME general-pos)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION misc)
# Loaded as plug-ins, so dpkg-shlibdeps cannot see them: the preferences store's SQLite driver.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# Some notices and titles carry emoji; Wayland desktops get a native window (else XWayland); Qt's
# own dialogs and menus read Arabic with its translations.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, qt6-wayland, qt6-translations-l10n")
set(CPACK_COMPONENT_APP_DISPLAY_NAME "General POS")
set(CPACK_COMPONENT_APP_DESCRIPTION
    "Arabic point-of-sale application for shops and restaurants
A right-to-left cashier application: barcode and product-grid sales, discounts, cash, card and
on-account payments, 80 mm receipts printed through CUPS and daily reports. It sells from a
cached catalogue when the store server cannot be reached and uploads every order later,
without losing or doubling one.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME general-pos-store-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DISPLAY_NAME "General POS store server")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Reference store server for General POS, with a sample catalogue
Serves the catalogue documents and product pictures of a data folder and keeps uploaded
orders in SQLite, by default in the user's data folder. Without options it serves an Arabic
sample supermarket and cafe on 127.0.0.1:8080, for trying the application and for testing.")

include(CPack)
