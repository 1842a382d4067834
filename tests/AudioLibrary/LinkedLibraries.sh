#!/bin/sh
# A program of the audio library alone (tonal-decode) must start with no shared library beyond
# the loader, the C and C++ runtimes and the sanitizers' runtimes: every other library is loaded
# when first needed (the codecs, SoundTouch, FFmpeg, ALSA, OpenSSL, libcurl), and one
# linked by mistake (ICU through a shared unity batch, say) costs every start milliseconds of CPU.
# With own-cxx-runtime (a build without sanitizers) the program carries its own C++ runtime, and
# must not start with the shared one either.
# Usage: LinkedLibraries.sh PROGRAM [own-cxx-runtime]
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
if [ "${2:-}" = own-cxx-runtime ]; then
    shared=$(echo "$needed" | grep -E '^(libstdc\+\+|libgcc_s)\.so')
    if [ -n "$shared" ]; then
        echo "FAIL: $1 starts with the shared C++ runtime instead of its own copy:" $shared
        exit 1
    fi
fi
