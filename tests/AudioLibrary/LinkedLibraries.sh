#!/bin/sh
# A program of the audio library alone (tonal-decode) must start with no shared library beyond
# the loader, the C and C++ runtimes and the sanitizers' runtimes: every other library is loaded
# when first needed (the codecs, SoundTouch, FFmpeg, ALSA, OpenSSL, libcurl), and one
# linked by mistake (ICU through a shared unity batch, say) costs every start milliseconds of CPU.
# Usage: LinkedLibraries.sh PROGRAM
set -u
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
    echo "FAIL: readelf found no NEEDED entry in $1"
    exit 1
fi
unexpected=$(echo "$needed" | grep -Ev '^(ld-linux[-a-z0-9_]*|libc|libm|libmvec|libstdc\+\+|libgcc_s|libasan|libubsan|libtsan)\.so')
if [ -n "$unexpected" ]; then
    echo "FAIL: $1 links libraries it should load on first use:" $unexpected
    exit 1
fi
