# filterhost's image codecs: the format table, one unit (or two) a format,
# and what they share. filterhost and the decoding fuzz target both build
# them from this list.
set(FILTERHOST_CODEC_SOURCES
    host/codecs/format_table.cpp
    host/codecs/collected_rows.cpp
    host/codecs/image_codec.cpp
    host/codecs/image_limits.cpp
    host/codecs/image_metadata.cpp
    host/codecs/png_decoder.cpp
    host/codecs/png_encoder.cpp
    host/codecs/jpeg_codec.cpp
    host/codecs/jpeg_coding.cpp
    host/codecs/jpeg_markers.cpp
    host/codecs/jpeg_frame_size.cpp
    host/codecs/exif_thumbnail.cpp
    host/codecs/bmp_codec.cpp
    host/codecs/gif_decoder.cpp
    host/codecs/tga_decoder.cpp
    host/codecs/tiff_codec.cpp
    host/codecs/webp_codec.cpp
)
list(TRANSFORM FILTERHOST_CODEC_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
