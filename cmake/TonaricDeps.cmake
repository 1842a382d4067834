# Every system library the project links, found once as imported targets:
#   dep::sqlite3 dep::curl dep::plist dep::expat dep::icu dep::crypto dep::ssl dep::openssl_headers dep::ogg
#   dep::vorbis dep::opus dep::flac dep::wavpack dep::mpcdec (each also as dep::NAME_headers)
#   dep::soundtouch (also as dep::soundtouch_headers) dep::alsa
#   dep::ffmpeg dep::png dep::jpeg dep::json dep::harfbuzz dep::freetype dep::xml2
find_package(PkgConfig REQUIRED)

macro(tonaric_pkg name)
  pkg_check_modules(TONARIC_PKG_${name} REQUIRED IMPORTED_TARGET ${ARGN})
  add_library(dep::${name} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(dep::${name} INTERFACE PkgConfig::TONARIC_PKG_${name})
endmacro()

tonaric_pkg(sqlite3 sqlite3)
# libcurl and the thirty libraries it pulls in are loaded on first use
# (src/platform/net/CurlLoader.cpp): compiled against, never linked.
pkg_check_modules(TONARIC_PKG_curl REQUIRED libcurl)
add_library(dep::curl INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::curl INTERFACE ${TONARIC_PKG_curl_INCLUDE_DIRS})
target_compile_options(dep::curl INTERFACE ${TONARIC_PKG_curl_CFLAGS_OTHER})
target_link_libraries(dep::curl INTERFACE ${CMAKE_DL_LIBS})
tonaric_pkg(plist libplist-2.0)
tonaric_pkg(expat expat)
# The web view's tolerant HTML parser (expat reads only well-formed XML).
tonaric_pkg(xml2 libxml-2.0)
tonaric_pkg(icu icu-uc icu-i18n)
tonaric_pkg(crypto libcrypto)
tonaric_pkg(ssl libssl libcrypto)
# The digests, ciphers and certificate checks of the foundation, the network layer and the audio
# library reach OpenSSL through src/platform/foundation/OpenSslLoader.cpp, which loads it on
# first use: its relocations cost every process start some 20 ms of CPU, most of them (a
# command-line decode, a tempo change) never hashing anything. Compiled against, never linked.
add_library(dep::openssl_headers INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::openssl_headers INTERFACE ${TONARIC_PKG_ssl_INCLUDE_DIRS})
target_compile_options(dep::openssl_headers INTERFACE ${TONARIC_PKG_ssl_CFLAGS_OTHER})
target_link_libraries(dep::openssl_headers INTERFACE ${CMAKE_DL_LIBS})
tonaric_pkg(ogg ogg)
tonaric_pkg(vorbis vorbis vorbisfile)
tonaric_pkg(opus opus)
tonaric_pkg(flac flac)
tonaric_pkg(wavpack wavpack)
# The audio library loads the codec libraries when a stream of theirs is first opened
# (src/AudioLibrary/core/CodecLibraries.h): it compiles against their headers and links none,
# so a program that decodes none of their formats maps none of them. Tests that encode their
# fixtures link the libraries themselves.
macro(tonaric_headers_only name)
  add_library(dep::${name}_headers INTERFACE IMPORTED GLOBAL)
  target_include_directories(dep::${name}_headers INTERFACE ${TONARIC_PKG_${name}_INCLUDE_DIRS})
  target_compile_options(dep::${name}_headers INTERFACE ${TONARIC_PKG_${name}_CFLAGS_OTHER})
  target_link_libraries(dep::${name}_headers INTERFACE ${CMAKE_DL_LIBS})
endmacro()
foreach(codec ogg vorbis opus flac wavpack)
  tonaric_headers_only(${codec})
endforeach()
tonaric_pkg(soundtouch soundtouch)
# The audio library reaches SoundTouch through its C interface, loaded with the first tempo stream.
tonaric_headers_only(soundtouch)
# alsa-lib is loaded when an ALSA output is first opened (src/platform/audio/AlsaLoader.cpp):
# compiled against, never linked, so a program that plays to a file or to nothing never maps it.
pkg_check_modules(TONARIC_PKG_alsa REQUIRED alsa)
add_library(dep::alsa INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::alsa INTERFACE ${TONARIC_PKG_alsa_INCLUDE_DIRS})
target_compile_options(dep::alsa INTERFACE ${TONARIC_PKG_alsa_CFLAGS_OTHER})
target_link_libraries(dep::alsa INTERFACE ${CMAKE_DL_LIBS})
# FFmpeg (libavutil, libswresample, libavformat, libavcodec) pulls in about a hundred more shared
# libraries, libavutil alone the video acceleration, X11 and OpenCL ones, whose loading costs
# every process a fifth of a second of CPU: it is compiled against here but loaded on first use
# (src/platform/audio/decoders/FfmpegLoader.cpp), never linked.
pkg_check_modules(TONARIC_PKG_ffmpeg REQUIRED libavutil libswresample libavformat libavcodec)
add_library(dep::ffmpeg INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::ffmpeg INTERFACE ${TONARIC_PKG_ffmpeg_INCLUDE_DIRS})
target_compile_options(dep::ffmpeg INTERFACE ${TONARIC_PKG_ffmpeg_CFLAGS_OTHER})
target_link_libraries(dep::ffmpeg INTERFACE ${CMAKE_DL_LIBS})
tonaric_pkg(png libpng)
tonaric_pkg(jpeg libjpeg)
tonaric_pkg(harfbuzz harfbuzz)
tonaric_pkg(freetype freetype2)

# libmpcdec ships neither a pkg-config nor a CMake file.
find_path(MPCDEC_INCLUDE_DIR mpc/mpcdec.h REQUIRED)
find_library(MPCDEC_LIBRARY mpcdec REQUIRED)
add_library(dep::mpcdec INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::mpcdec INTERFACE ${MPCDEC_INCLUDE_DIR})
target_link_libraries(dep::mpcdec INTERFACE ${MPCDEC_LIBRARY})
add_library(dep::mpcdec_headers INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::mpcdec_headers INTERFACE ${MPCDEC_INCLUDE_DIR})

find_package(nlohmann_json 3 REQUIRED)
add_library(dep::json INTERFACE IMPORTED GLOBAL)
target_link_libraries(dep::json INTERFACE nlohmann_json::nlohmann_json)

# Optional: sd-bus from libsystemd publishes the player on the desktop session bus (MPRIS).
pkg_check_modules(TONARIC_PKG_systemd QUIET IMPORTED_TARGET libsystemd)
if(TONARIC_PKG_systemd_FOUND)
  add_library(dep::systemd INTERFACE IMPORTED GLOBAL)
  target_link_libraries(dep::systemd INTERFACE PkgConfig::TONARIC_PKG_systemd)
endif()

# Optional: avahi-client lets the Cast sender browse the network for receivers; without it the
# sender knows only the devices the user lists.
pkg_check_modules(TONARIC_PKG_avahi QUIET IMPORTED_TARGET avahi-client)
if(TONARIC_PKG_avahi_FOUND)
  add_library(dep::avahi INTERFACE IMPORTED GLOBAL)
  target_link_libraries(dep::avahi INTERFACE PkgConfig::TONARIC_PKG_avahi)
  message(STATUS "Cast discovery: browsing with avahi-client ${TONARIC_PKG_avahi_VERSION}")
else()
  message(STATUS "Cast discovery: avahi-client not found, the Cast sender knows only the listed devices")
endif()
