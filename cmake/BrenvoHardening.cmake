# The hardening flags of an optimised build, as Debian's dpkg-buildflags gives them for a
# package: fortified C library calls, stack protection, format checks, a read-only relocation
# table bound at start (relro, now) and position-independent programs. lintian checks the
# packaged programs for them. They need optimisation (fortify works only with -O1 and up), so
# Debug and sanitizer builds go without.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(_brenvo_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${_brenvo_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
  "$<${_brenvo_optimised}:-fstack-protector-strong>"
  "$<${_brenvo_optimised}:-Wformat;-Werror=format-security>")
add_link_options("$<${_brenvo_optimised}:LINKER:-z,relro;LINKER:-z,now>")
