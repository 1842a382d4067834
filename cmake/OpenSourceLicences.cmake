# The acknowledgements screen lists the libraries the build links with their licence texts.
# The texts come from the Debian copyright files of the packages that supplied them, read when
# the tree is configured, so the screen always names what this build was made with.
#
# tonaric_open_source_licences(<out.cpp>) writes a source defining `openSourceLicences()`.
function(tonaric_open_source_licences out)
  # name | Debian package whose copyright file holds the licence
  set(libs
    "SQLite|libsqlite3-dev" "libcurl|libcurl4-openssl-dev" "libplist|libplist-dev" "Expat|libexpat1-dev"
    "ICU|libicu-dev" "OpenSSL|libssl-dev" "libogg|libogg-dev" "libvorbis|libvorbis-dev" "Opus|libopus-dev"
    "FLAC|libflac-dev" "WavPack|libwavpack-dev" "Musepack decoder|libmpcdec-dev" "SoundTouch|libsoundtouch-dev"
    "ALSA library|libasound2-dev" "FFmpeg|libavcodec-dev" "libpng|libpng-dev" "libjpeg-turbo|libjpeg-dev"
    "zlib|zlib1g-dev" "HarfBuzz|libharfbuzz-dev" "FreeType|libfreetype-dev" "JSON for Modern C++|nlohmann-json3-dev"
    "DejaVu fonts|fonts-dejavu-core")
  if(TONARIC_PKG_systemd_FOUND)
    list(APPEND libs "systemd (sd-bus)|libsystemd-dev")
  endif()
  if(TONARIC_PKG_avahi_FOUND)
    list(APPEND libs "Avahi|libavahi-client-dev")
  endif()
  set(body "")
  foreach(entry IN LISTS libs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 package)
    set(file /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "The licence of ${name} is not installed: ${file} is missing (install ${package})")
    endif()
    file(READ ${file} text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    string(APPEND body "        {\"${name}\", \"${package}\", R\"tnlicence(${text})tnlicence\"},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from the Debian copyright files when the tree was configured.
#include \"ViewControllers/Settings/About/OpenSourceLicences.h\"

namespace tonaric {

const std::vector<OpenSourceLicence>& openSourceLicences() {
    static const std::vector<OpenSourceLicence> all{
@body@    };
    return all;
}

}  // namespace tonaric
" @ONLY)
endfunction()
