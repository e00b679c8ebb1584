# filterhost's image codecs: the format table, one unit (or two) a format,
# and what they share. filterhost and the decoding fuzz target both build
# them from this list.
set(FILTERHOST_CODEC_SOURCES
    host/codecs/format_table.cpp
    host/codecs/collected_rows.cpp
    host/codecs/image_codec.cpp
    host/codecs/image_limits.cpp
    host/codecs/image_frames.cpp
    host/codecs/image_metadata.cpp
    host/codecs/metadata_fit.cpp
    host/codecs/metadata_summary.cpp
    host/codecs/latin1.cpp
    host/codecs/photoshop_resources.cpp
    host/codecs/png_session.cpp
    host/codecs/png_decoder.cpp
    host/codecs/png_rows.cpp
    host/codecs/png_metadata_reader.cpp
    host/codecs/png_chunk_list.cpp
    host/codecs/png_raw_profile.cpp
    host/codecs/png_image_data.cpp
    host/codecs/png_encoder.cpp
    host/codecs/png_row_encoder.cpp
    host/codecs/png_chunks.cpp
    host/codecs/png_chunk_writer.cpp
    host/codecs/cmyk_conversion.cpp
    host/codecs/jpeg_session.cpp
    host/codecs/jpeg_codec.cpp
    host/codecs/jpeg_rows.cpp
    host/codecs/jpeg_coding.cpp
    host/codecs/jpeg_markers.cpp
    host/codecs/jpeg_frame_size.cpp
    host/codecs/exif_thumbnail.cpp
    host/codecs/bmp_codec.cpp
    host/codecs/bmp_layout.cpp
    host/codecs/bmp_rows.cpp
    host/codecs/gif_decoder.cpp
    host/codecs/gif_encoder.cpp
    host/codecs/tga_decoder.cpp
    host/codecs/tiff_session.cpp
    host/codecs/tiff_metadata.cpp
    host/codecs/tiff_exif.cpp
    host/codecs/tiff_codec.cpp
    host/codecs/webp_codec.cpp
)
list(TRANSFORM FILTERHOST_CODEC_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
