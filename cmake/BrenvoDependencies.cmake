# Every outside library, found once. Targets use the imported names below.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(brenvo_asio INTERFACE)
target_include_directories(brenvo_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(brenvo_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(brenvo_asio INTERFACE Threads::Threads)
# GCC warns that ThreadSanitizer does not model the fences inside Asio; with -Werror that
# warning would stop the ThreadSanitizer build of every target that uses Asio.
if(BRENVO_SANITIZE STREQUAL "thread")
  target_compile_options(brenvo_asio INTERFACE -Wno-tsan)
endif()

pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
# The tray asks the X server whether an X11 system tray is there.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

# Brotli: the encoder for the build tool that embeds the page, the decoder for the program.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
# Image decoding for the built-in window icon (no GTK needed).
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# The window shell's web view (host/src/main only).
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# ICU's UTS #46 processing gives the URL parser its domain to ASCII.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

# The updater: HTTPS downloads and unpacking of tar.gz packages.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

if(BRENVO_TESTS)
  # The updater's tests: an HTTPS server.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  # An X11 system tray that embeds and clicks the fallback tray icon.
  pkg_check_modules(X11_TEST REQUIRED IMPORTED_TARGET x11 xtst)
endif()
