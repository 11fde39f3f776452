# Every outside library, found once for the whole tree. All come from Debian
# (scripts/install-deps). Modules link the imported targets named here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)

pkg_check_modules(GLOOX REQUIRED IMPORTED_TARGET gloox)
pkg_check_modules(LOG4CPLUS REQUIRED IMPORTED_TARGET log4cplus)
pkg_check_modules(APR REQUIRED IMPORTED_TARGET apr-1)
pkg_check_modules(APRUTIL REQUIRED IMPORTED_TARGET apr-util-1)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(PCRE REQUIRED IMPORTED_TARGET libpcre)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
# JPEG 2000 pictures; Windows metafiles (WMF).
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(WMF REQUIRED IMPORTED_TARGET libwmf)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-image xcb-icccm xcb-keysyms xcb-xkb xcb-shape xcb-cursor xcb-imdkit
  xcb-xinput xcb-render xcb-renderutil)
# XFixes: pointer barriers of the x11 backend; the cursor a window shows,
# read back by the window tests.
pkg_check_modules(XCB_XFIXES REQUIRED IMPORTED_TARGET xcb-xfixes)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
# Echo cancellation, gain control, noise suppression and voice detection.
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)
find_package(Protobuf REQUIRED)
find_package(benchmark REQUIRED)

# giflib and utfcpp ship no pkg-config file.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
add_library(Quorvane::gif UNKNOWN IMPORTED)
set_target_properties(Quorvane::gif PROPERTIES IMPORTED_LOCATION ${GIF_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${GIF_INCLUDE_DIR})

find_path(UTFCPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
add_library(Quorvane::utfcpp INTERFACE IMPORTED)
set_target_properties(Quorvane::utfcpp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${UTFCPP_INCLUDE_DIR})

# SQLCipher exports the same sqlite3_* symbols as plain SQLite: a binary links
# one of them only. The key API is declared only with SQLITE_HAS_CODEC.
set_property(TARGET PkgConfig::SQLCIPHER APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SQLITE_HAS_CODEC)

# Plain SQLite, only for the benchmark that compares the database wrapper over
# SQLCipher with the same code over plain SQLite. A binary links SQLCipher or
# this, never both.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

# Document conversion and printing: poppler renders PDF pages, libgxps reads
# XPS, libcups talks to the print server (it ships no pkg-config file).
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(GXPS REQUIRED IMPORTED_TARGET libgxps)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
find_library(CUPS_LIBRARY cups REQUIRED)
add_library(Quorvane::cups UNKNOWN IMPORTED)
set_target_properties(Quorvane::cups PROPERTIES IMPORTED_LOCATION ${CUPS_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CUPS_INCLUDE_DIR})
