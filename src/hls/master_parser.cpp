/*
 * Builds a MasterPlaylist in one pass over the lines. Each line goes to MasterReader::Read, which
 * picks a handler by tag name and ignores tags it does not know. A variant takes two lines: its
 * tag's attributes wait in pending_ until the URI line completes them, while renditions and
 * session data are complete in one. Finish must come last, because only there can a variant tag
 * left without a URI at the end be noticed.
 */
#include "hls/master_parser.h"

#include <optional>
#include <utility>

#include "hls/attribute_values.h"

namespace sonavire::hls::detail {
namespace {

// Serves one playlist only: Finish moves the result out. It keeps a view of the base URL, so the
// caller's string must outlive the reader.
class MasterReader {
 public:
  explicit MasterReader(std::string_view base_url) : base_url_(base_url) {}

  void Read(const PlaylistLine& line) {
    if (!line.is_tag) {
      AddVariantUri(line);
    } else if (line.name == "#EXT-X-STREAM-INF") {
      ReadStreamInf(line);
    } else if (line.name == "#EXT-X-MEDIA") {
      ReadMedia(line);
    } else if (line.name == "#EXT-X-SESSION-DATA") {
      ReadSessionData(line);
    }
  }

  MasterPlaylist Finish() {
    if (pending_) Fail(pending_line_, "#EXT-X-STREAM-INF without a URI after it");
    return std::move(playlist_);
  }

 private:
  void ReadStreamInf(const PlaylistLine& line) {
    // Two variant tags in a row mean the first has no URI. The failure is reported at the first
    // tag's line, which is why pending_line_ is kept, not at the line where it shows.
    if (pending_) Fail(pending_line_, "#EXT-X-STREAM-INF without a URI after it");
    const AttributeList attributes = ReadAttributes(line);
    Variant variant;
    variant.bandwidth = IntegerAttribute(attributes, "BANDWIDTH", line).value_or(0);
    variant.average_bandwidth = IntegerAttribute(attributes, "AVERAGE-BANDWIDTH", line);
    if (const std::optional<std::string_view> codecs = TextAttribute(attributes, "CODECS"))
      variant.codecs = std::string(*codecs);
    // A missing RESOLUTION is accepted and stays empty; one that is present but malformed fails
    // the playlist.
    if (const std::optional<std::string_view> resolution = TextAttribute(attributes, "RESOLUTION")) {
      variant.resolution = ParseResolution(*resolution);
      if (!variant.resolution) Fail(line, "RESOLUTION is not <width>x<height>");
    }
    variant.audio_group = TextAttribute(attributes, "AUDIO").value_or("");
    variant.video_group = TextAttribute(attributes, "VIDEO").value_or("");
    variant.name = TextAttribute(attributes, "NAME").value_or("");
    pending_ = std::move(variant);
    pending_line_ = line;
  }

  void AddVariantUri(const PlaylistLine& line) {
    if (!pending_) Fail(line, "a URI without #EXT-X-STREAM-INF before it");
    // Checked before the entry is added, so exactly kMaxPlaylistEntries variants pass and the next
    // one fails.
    if (playlist_.variants.size() == kMaxPlaylistEntries)
      Fail(line, "more than " + std::to_string(kMaxPlaylistEntries) + " variants");
    pending_->uri = ResolvePlaylistUri(base_url_, line.value, line);
    // The text is charged here rather than at the tag because the length of the resolved URI is
    // known only now.
    budget_.Spend(pending_->uri.size() + pending_->codecs.value_or("").size() + pending_->audio_group.size() +
                      pending_->video_group.size() + pending_->name.size(),
                  line);
    playlist_.variants.push_back(std::move(*pending_));
    // Moving the value out leaves the optional engaged; without the reset the next URI line would
    // pass as announced and the next variant tag would fail.
    pending_.reset();
  }

  void ReadMedia(const PlaylistLine& line) {
    const AttributeList attributes = ReadAttributes(line);
    const std::optional<std::string_view> type = TextAttribute(attributes, "TYPE");
    const std::optional<std::string_view> group = TextAttribute(attributes, "GROUP-ID");
    if (!type) Fail(line, "#EXT-X-MEDIA has no TYPE");
    if (!group) Fail(line, "#EXT-X-MEDIA has no GROUP-ID");
    if (playlist_.renditions.size() == kMaxPlaylistEntries)
      Fail(line, "more than " + std::to_string(kMaxPlaylistEntries) + " renditions");
    Rendition rendition;
    // An unrecognised TYPE is kept as Other; only a missing one is an error.
    rendition.type = *type == "AUDIO"             ? MediaType::Audio
                     : *type == "VIDEO"           ? MediaType::Video
                     : *type == "SUBTITLES"       ? MediaType::Subtitles
                     : *type == "CLOSED-CAPTIONS" ? MediaType::ClosedCaptions
                                                  : MediaType::Other;
    rendition.group_id = *group;
    rendition.name = TextAttribute(attributes, "NAME").value_or("");
    rendition.language = TextAttribute(attributes, "LANGUAGE").value_or("");
    rendition.is_default = YesNoAttribute(attributes, "DEFAULT", line);
    rendition.autoselect = YesNoAttribute(attributes, "AUTOSELECT", line);
    // Without a URI attribute the field stays empty, which readers take to mean that the rendition
    // is carried in the variant's own stream.
    if (const std::optional<std::string_view> uri = TextAttribute(attributes, "URI"))
      rendition.uri = ResolvePlaylistUri(base_url_, *uri, line);
    budget_.Spend(
        rendition.group_id.size() + rendition.name.size() + rendition.language.size() + rendition.uri.size(),
        line);
    playlist_.renditions.push_back(std::move(rendition));
  }

  // Informative only, so a malformed one is skipped rather than failing the playlist.
  void ReadSessionData(const PlaylistLine& line) {
    // Parse gives nullopt for a malformed list, so the entry can be dropped without failing the
    // playlist.
    const std::optional<AttributeList> attributes = AttributeList::Parse(line.value);
    if (!attributes) return;
    const std::optional<std::string_view> id = TextAttribute(*attributes, "DATA-ID");
    const std::optional<std::string_view> value = TextAttribute(*attributes, "VALUE");
    if (!id || !value) return;
    // The limit still holds here: unlike a malformed entry, one usable entry too many fails the
    // whole playlist.
    if (playlist_.session_data.size() == kMaxPlaylistEntries)
      Fail(line, "more than " + std::to_string(kMaxPlaylistEntries) + " session data entries");
    SessionData data{std::string(*id), std::string(*value),
                     std::string(TextAttribute(*attributes, "LANGUAGE").value_or(""))};
    budget_.Spend(data.data_id.size() + data.value.size() + data.language.size(), line);
    playlist_.session_data.push_back(std::move(data));
  }

  std::string_view base_url_;
  MasterPlaylist playlist_;
  std::optional<Variant> pending_;  // an EXT-X-STREAM-INF waiting for its URI
  PlaylistLine pending_line_;
  TextBudget budget_;
};

}  // namespace

MasterPlaylist ParseMasterLines(PlaylistLines lines, std::string_view base_url) {
  MasterReader reader(base_url);
  PlaylistLine line;
  while (lines.Next(line)) reader.Read(line);
  return reader.Finish();
}

}  // namespace sonavire::hls::detail
