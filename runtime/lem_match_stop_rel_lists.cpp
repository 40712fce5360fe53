/*
 * Keeps the four word lists (lemma, match, stop and relation) read from hand-written text files.
 * File bytes are decoded by their byte-order mark into UTF-16 and split into trimmed lines,
 * skipping blank and comment lines; each line goes to the vector of its kind. Lemma and relation
 * lines merge variants under a headword compared without case, and after a lemma load
 * variant_index_ flattens every (headword, variant) pair so one index reaches any variant. AsText
 * and SaveToFile write a list back in the form the reader parses.
 */
#include "runtime/lem_match_stop_rel_lists.h"

#include <memory>

#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"

namespace rt {
namespace {

// The whole file is read into memory, so anything over 256 MB is refused.
constexpr int64_t kMaxListFileBytes = 256ll * 1024 * 1024;

// The byte-order mark U+FEFF and the no-break space count as blanks, so they are trimmed from line
// ends like spaces. LF is not here because lines are split on it.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == 0xFEFF || c == 0x00A0; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsComment(std::u16string_view line) {
  // Runs on trimmed lines, so blanks before "//" or ";" still make a comment.
  return line.substr(0, 2) == u"//" || (!line.empty() && line.front() == u';');
}

// Calls f with every line that is neither blank nor a comment, trimmed.
template <typename F>
void ForEachLine(std::u16string_view text, F f) {
  size_t start = 0;
  // Using <= lets a last line without a final LF be read. For "a\nb", start goes 0 then 2 then 4,
  // which ends the loop after "b".
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view line = Trim(text.substr(start, end - start));
    if (!line.empty() && !IsComment(line)) f(line);
    start = end + 1;
  }
}

// Headwords and variants are compared by this upper-cased form, while the stored words keep their
// written case.
std::u16string Key(std::u16string_view w) { return platform::ToUpper(w, 0); }

}  // namespace

std::u16string TLemMatchStopRelHolder::DecodeListFile(const std::string& bytes) {
  std::u16string out;
  // UTF-16 LE: each unit is built from its low byte first, and an odd trailing byte is dropped.
  // For example FF FE 41 00 gives u"A".
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return out;
  }
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(
          static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
    return out;
  }
  // With no UTF-16 mark the text is UTF-8, and its optional three-byte mark is removed before
  // decoding.
  std::string_view body(bytes);
  if (body.size() >= 3 && static_cast<uint8_t>(body[0]) == 0xEF && static_cast<uint8_t>(body[1]) == 0xBB &&
      static_cast<uint8_t>(body[2]) == 0xBF)
    body.remove_prefix(3);
  return platform::FromUtf8(body);
}

void TLemMatchStopRelHolder::AddLemmaLine(std::vector<TLemmaEntry>& into, std::u16string_view line) {
  std::u16string_view head = line;
  std::u16string_view rest;
  // Only the first "->" splits the line. Without one, the whole trimmed line is a headword with no
  // variants.
  const size_t arrow = line.find(u"->");
  if (arrow != std::u16string_view::npos) {
    head = Trim(line.substr(0, arrow));
    rest = line.substr(arrow + 2);
  }
  // A line such as "-> X" has no headword and is dropped.
  if (head.empty()) return;
  const std::u16string head_key = Key(head);
  TLemmaEntry* entry = nullptr;
  // A headword already present, in any case, reuses its entry, so variants from several lines add
  // up under the spelling seen first.
  for (auto& e : into)
    if (Key(e.headword) == head_key) entry = &e;
  if (!entry) {
    into.push_back(TLemmaEntry{std::u16string(head), {}});
    // This pointer stays valid because the loop below adds only to entry->variants, never to
    // `into`.
    entry = &into.back();
  }
  size_t start = 0;
  // Commas are split the same way as lines, and empty pieces from ",," or a trailing comma are
  // skipped. "GO -> GOES, go, GOES, WENT" keeps GOES and WENT.
  while (start <= rest.size()) {
    size_t end = rest.find(u',', start);
    if (end == std::u16string_view::npos) end = rest.size();
    const std::u16string_view v = Trim(rest.substr(start, end - start));
    start = end + 1;
    if (v.empty()) continue;
    const std::u16string vk = Key(v);
    if (vk == head_key) continue;  // a headword is never its own variant
    bool repeated = false;
    for (const auto& old : entry->variants) repeated = repeated || Key(old) == vk;
    if (!repeated) entry->variants.emplace_back(v);
  }
}

// Example: GO [GOES, WENT] and BE [IS] give (0,0), (0,1), (1,0), so variant index 2 is BE / IS.
void TLemMatchStopRelHolder::RebuildVariantIndex() {
  variant_index_.clear();
  for (size_t h = 0; h < lemmas_.size(); ++h)
    for (size_t v = 0; v < lemmas_[h].variants.size(); ++v)
      variant_index_.emplace_back(static_cast<int32_t>(h), static_cast<int32_t>(v));
}

bool TLemMatchStopRelHolder::LoadFromText(uint8_t kind, std::u16string_view text) {
  if (kind >= kLMSRKinds) return false;
  // Clearing first makes the text replace the kind rather than add to it. Only the lemma case
  // rebuilds variant_index_, because that index covers lemmas alone.
  ClearList(kind);
  switch (kind) {
    case lmsrLemma:
      ForEachLine(text, [&](std::u16string_view l) { AddLemmaLine(lemmas_, l); });
      RebuildVariantIndex();
      break;
    case lmsrRelation:
      ForEachLine(text, [&](std::u16string_view l) { AddLemmaLine(relations_, l); });
      break;
    case lmsrMatch:
      ForEachLine(text, [&](std::u16string_view l) { match_.emplace_back(l); });
      break;
    case lmsrStop:
      ForEachLine(text, [&](std::u16string_view l) { stop_.emplace_back(l); });
      break;
  }
  return true;
}

bool TLemMatchStopRelHolder::StartUpAndLoadList(uint8_t kind, const std::u16string& filename,
                                                int32_t load_option) {
  if (kind >= kLMSRKinds) return false;
  // The name and option are stored before the file is opened, so a failed load leaves the kind
  // empty but remembers them.
  ClearList(kind);
  filename_[kind] = filename;
  load_option_[kind] = load_option;
  auto f = platform::FileStream::Open(platform::ToUtf8(filename), platform::FileStream::Mode::Read);
  if (!f) return false;
  const int64_t size = f->Size();
  // A negative size reports a failed query.
  if (size < 0 || size > kMaxListFileBytes) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  // An empty file skips the read and loads an empty list, which still counts as success.
  if (size > 0 && !f->ReadExact(bytes.data(), bytes.size())) return false;
  LoadFromText(kind, DecodeListFile(bytes));
  filename_[kind] = filename;
  load_option_[kind] = load_option;
  return true;
}

// Writes "GO -> GOES, WENT", which AddLemmaLine splits back into the same headword and variants. A
// headword with no variants is written on its own.
static std::u16string EntriesAsText(const std::vector<TLemmaEntry>& entries) {
  std::u16string out;
  for (const auto& e : entries) {
    out += e.headword;
    if (!e.variants.empty()) {
      out += u" ->";
      for (size_t i = 0; i < e.variants.size(); ++i) {
        out += i == 0 ? u" " : u", ";
        out += e.variants[i];
      }
    }
    out += u'\n';
  }
  return out;
}

std::u16string TLemMatchStopRelHolder::AsText(uint8_t kind) const {
  std::u16string out;
  switch (kind) {
    case lmsrLemma:
      return EntriesAsText(lemmas_);
    case lmsrRelation:
      return EntriesAsText(relations_);
    case lmsrMatch:
      for (const auto& w : match_) out += w + u"\n";
      return out;
    case lmsrStop:
      for (const auto& w : stop_) out += w + u"\n";
      return out;
    default:
      return out;
  }
}

bool TLemMatchStopRelHolder::SaveToFile(uint8_t kind, const std::u16string& filename) const {
  // The UTF-8 byte-order mark is written first. DecodeListFile removes it again on reading.
  const std::string body = "\xEF\xBB\xBF" + platform::ToUtf8(AsText(kind));
  return platform::WriteFileAtomically(platform::ToUtf8(filename), body);
}

void TLemMatchStopRelHolder::ClearList(uint8_t kind) {
  switch (kind) {
    case lmsrLemma:
      lemmas_.clear();
      // The variant index points into lemmas_, so it is cleared along with them to keep
      // GetLemmaVariantCount at 0.
      variant_index_.clear();
      break;
    case lmsrMatch:
      match_.clear();
      break;
    case lmsrStop:
      stop_.clear();
      break;
    case lmsrRelation:
      relations_.clear();
      break;
    default:
      break;
  }
}

int32_t TLemMatchStopRelHolder::WordCount(uint8_t kind) const {
  switch (kind) {
    case lmsrLemma:
      // For lemma and relation lists this counts headwords, not variants.
      return GetLemmaHeadwordCount();
    case lmsrMatch:
      return GetMatchlistWordCount();
    case lmsrStop:
      return GetStoplistWordCount();
    case lmsrRelation:
      return GetRelationCount();
    default:
      return 0;
  }
}

const TLemmaEntry* TLemMatchStopRelHolder::GetLemmaEntry(int32_t i) const {
  // The pointer stays usable only until the lemma list is cleared or reloaded.
  return i >= 0 && i < GetLemmaHeadwordCount() ? &lemmas_[static_cast<size_t>(i)] : nullptr;
}

bool TLemMatchStopRelHolder::GetLemmalistVariantWithHeadword(int32_t i, std::u16string& headword,
                                                             std::u16string& variant) const {
  // Out of range returns false and leaves both outputs unchanged.
  if (i < 0 || i >= GetLemmaVariantCount()) return false;
  const auto [h, v] = variant_index_[static_cast<size_t>(i)];
  headword = lemmas_[static_cast<size_t>(h)].headword;
  variant = lemmas_[static_cast<size_t>(h)].variants[static_cast<size_t>(v)];
  return true;
}

std::u16string TLemMatchStopRelHolder::GetMatchlistWord(int32_t i) const {
  // Loaded words are never empty, because empty lines are skipped, so an empty result means the
  // index was outside the list.
  return i >= 0 && i < GetMatchlistWordCount() ? match_[static_cast<size_t>(i)] : std::u16string();
}

std::u16string TLemMatchStopRelHolder::GetStoplistWord(int32_t i) const {
  return i >= 0 && i < GetStoplistWordCount() ? stop_[static_cast<size_t>(i)] : std::u16string();
}

const TLemmaEntry* TLemMatchStopRelHolder::GetRelationEntry(int32_t i) const {
  return i >= 0 && i < GetRelationCount() ? &relations_[static_cast<size_t>(i)] : nullptr;
}

int32_t LMSRWordCountLoadingIfEmpty(TLemMatchStopRelHolder& holder, uint8_t kind, bool loaded_in_store,
                                    const std::u16string& store_filename, int32_t load_option) {
  // When the store does not mark the kind as loaded, the holder is not touched at all.
  if (!loaded_in_store || kind >= kLMSRKinds) return 0;
  int32_t n = holder.WordCount(kind);
  // A load that fails or finds no words leaves the count at 0, so the next call tries the file
  // again.
  if (n == 0) {
    holder.StartUpAndLoadList(kind, store_filename, load_option);
    n = holder.WordCount(kind);
  }
  return n;
}

}  // namespace rt
