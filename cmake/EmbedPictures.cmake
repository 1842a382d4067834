# Writes OUT: every PNG in PICTURE_DIR as a byte array, listed by the function FUNCTION of
# namespace NAMESPACE (declared in INCLUDE) as a vector of Image::BundledAsset. Run as a build
# step (cmake -P), so that the pictures are built into the program from the checked-in files.
#   cmake -DOUT=... -DPICTURE_DIR=... -DINCLUDE=Themes/AppArtwork.h -DNAMESPACE=tonaric
#         -DFUNCTION=appArtworkFiles -DREDRAW="scripts/draw-artwork.py" -P EmbedPictures.cmake
# Pictures in sub-folders keep their relative path ("appicons/blue/Icon-Small-40@2x.png").
file(GLOB_RECURSE pictures RELATIVE ${PICTURE_DIR} ${PICTURE_DIR}/*.png)
list(SORT pictures)
set(code "// Generated from ${PICTURE_DIR} by EmbedPictures.cmake; redraw with ${REDRAW} instead.\n")
string(APPEND code "#include \"${INCLUDE}\"\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n")
set(entries "")
set(index 0)
foreach(picture IN LISTS pictures)
  file(READ ${PICTURE_DIR}/${picture} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
  string(APPEND code "const unsigned char k${FUNCTION}${index}[${size}] = {\n${bytes}};\n")
  string(APPEND entries "        {\"${picture}\", {reinterpret_cast<const char*>(k${FUNCTION}${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND code "}  // namespace\n\n")
string(APPEND code "const std::vector<platform::graphics::Image::BundledAsset>& ${FUNCTION}() {\n")
string(APPEND code "    static const std::vector<platform::graphics::Image::BundledAsset> files = {\n${entries}    };\n")
string(APPEND code "    return files;\n}\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${code}")
file(RENAME ${OUT}.tmp ${OUT})
