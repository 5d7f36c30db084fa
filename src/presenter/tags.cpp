#include "presenter/tags.h"

#include <utility>

#include "presets/text_rules.h"

namespace sonavire {

std::string TagListToText(const char* list) {
  std::string text;
  if (list == nullptr) return text;
  for (size_t i = 0;; ++i) {
    if (list[i] != '\0') {
      text += list[i];
      continue;
    }
    text += kHeaderTerminator;
    if (list[i + 1] == '\0') break;
  }
  return text;
}

TKey KeyOfField(engine::HeaderField field) { return TKey{std::move(field.name), std::move(field.value)}; }

void ParseKeys(std::string_view text, TKeys& keys, char separator, char terminator, bool clear_first,
               engine::QuotedValues quoted) {
  if (clear_first) keys.clear();
  for (engine::HeaderField& field : engine::ParseFields(text, separator, terminator, quoted))
    keys.push_back(KeyOfField(std::move(field)));
}

TKey FindKey(std::string_view name, const TKeys& keys) {
  for (const TKey& key : keys)
    if (AsciiSameText(key.Name, name)) return key;
  return TKey{};
}

void AppendHeaderKeys(const std::vector<engine::HeaderField>& headers, TKeys& keys) {
  for (const engine::HeaderField& header : headers) {
    const std::string_view value = engine::WithoutEnclosingQuotes(header.value);
    if (IsBlank(header.name) || IsBlank(value)) continue;
    keys.push_back(KeyOfField({header.name, std::string(value)}));
  }
}

void AppendMetadataKeys(const std::vector<engine::HeaderField>& metadata, TKeys& keys) {
  for (const engine::HeaderField& field : metadata) keys.push_back(KeyOfField(field));
}

void BuildStreamKeys(const char* header_list, const char* metadata, TKeys& keys) {
  keys.clear();
  // One header a line: the name up to the first ':', the value the rest, trimmed.
  const std::string text = TagListToText(header_list);
  std::vector<engine::HeaderField> headers;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find(kHeaderTerminator);
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the status line, or no header
    headers.push_back(engine::HeaderField{std::string(TrimBlanks(line.substr(0, colon))),
                                          std::string(TrimBlanks(line.substr(colon + 1)))});
  }
  AppendHeaderKeys(headers, keys);
  if (metadata != nullptr) ParseKeys(std::string(metadata) + ';', keys, '=', ';', false);
}

}  // namespace sonavire
