# The fuzz targets and the code each one exercises, shared by the libFuzzer build
# (fuzz/CMakeLists.txt) and the replay of saved inputs in the main build
# (fuzz/replay/CMakeLists.txt). For target T the source is targets/T_fuzz.cpp, the
# seed corpus corpus/T/ and the saved crash inputs regressions/T/.
#
# Each SONAVIRE_FUZZ_CODE_<T> names the program's source files the target needs, relative
# to src/; in the main build the same code comes from the libraries in
# SONAVIRE_FUZZ_LIBS_<T>.

set(SONAVIRE_FUZZ_TARGETS icy_demuxer tags ini_document int_parse preset_file playlist hls_playlist id3 segment_metadata history_line directory_stations frame_scan title_timeline ogg_titles)

set(SONAVIRE_FUZZ_CODE_icy_demuxer source/icy_demuxer.cpp base/ascii.cpp)
set(SONAVIRE_FUZZ_LIBS_icy_demuxer sonavire_source)

set(SONAVIRE_FUZZ_CODE_tags presenter/tags.cpp net/field_parser.cpp presets/text_rules.cpp base/ascii.cpp)
set(SONAVIRE_FUZZ_LIBS_tags sonavire_presenter)

set(SONAVIRE_FUZZ_CODE_ini_document presets/ini_document.cpp presets/text_rules.cpp base/ascii.cpp)
set(SONAVIRE_FUZZ_LIBS_ini_document sonavire_presets)

set(SONAVIRE_FUZZ_CODE_int_parse presets/text_rules.cpp base/ascii.cpp source/icy_demuxer.cpp)
set(SONAVIRE_FUZZ_LIBS_int_parse sonavire_presets sonavire_source)

set(SONAVIRE_FUZZ_CODE_preset_file
    presets/preset_file.cpp presets/presets.cpp presets/ini_document.cpp
    base/file_io.cpp presets/text_rules.cpp base/ascii.cpp)
set(SONAVIRE_FUZZ_LIBS_preset_file sonavire_presets)

set(SONAVIRE_FUZZ_CODE_playlist
    playlist/asx_parser.cpp playlist/body_text.cpp playlist/detect.cpp playlist/entries.cpp
    playlist/kind.cpp playlist/lines.cpp playlist/m3u_parser.cpp playlist/parse.cpp
    playlist/playlist_walk.cpp playlist/pls_parser.cpp playlist/web_address.cpp
    playlist/xml_tokenizer.cpp playlist/xspf_parser.cpp web/url_reference.cpp web/url_text.cpp
    base/ascii.cpp base/text_codec.cpp)
set(SONAVIRE_FUZZ_LIBS_playlist sonavire_playlist)

set(SONAVIRE_FUZZ_CODE_hls_playlist
    hls/playlist.cpp hls/playlist_lines.cpp hls/master_parser.cpp hls/media_parser.cpp
    hls/attribute_list.cpp hls/attribute_values.cpp hls/variant_choice.cpp hls/live_cursor.cpp
    web/url_reference.cpp web/url_text.cpp base/ascii.cpp base/text_codec.cpp)
set(SONAVIRE_FUZZ_LIBS_hls_playlist sonavire_hls)

set(SONAVIRE_FUZZ_CODE_id3 hls/id3.cpp hls/id3_genre.cpp hls/id3_text.cpp hls/stream_title.cpp base/text_codec.cpp)
set(SONAVIRE_FUZZ_LIBS_id3 sonavire_hls)

set(SONAVIRE_FUZZ_CODE_segment_metadata hls/segment_metadata.cpp)
set(SONAVIRE_FUZZ_LIBS_segment_metadata sonavire_hls)

set(SONAVIRE_FUZZ_CODE_history_line history/line_format.cpp)
set(SONAVIRE_FUZZ_LIBS_history_line sonavire_history)

set(SONAVIRE_FUZZ_CODE_directory_stations
    directory/station_reader.cpp directory/station.cpp directory/json_cursor.cpp base/ascii.cpp
    base/text_codec.cpp)
set(SONAVIRE_FUZZ_LIBS_directory_stations sonavire_directory)

set(SONAVIRE_FUZZ_CODE_frame_scan recording/frame_scan.cpp)
set(SONAVIRE_FUZZ_LIBS_frame_scan sonavire_recording)

set(SONAVIRE_FUZZ_CODE_title_timeline player/title_timeline.cpp)
set(SONAVIRE_FUZZ_LIBS_title_timeline sonavire_player)

set(SONAVIRE_FUZZ_CODE_ogg_titles source/ogg_titles.cpp)
set(SONAVIRE_FUZZ_LIBS_ogg_titles sonavire_source)
