/*
 * Loads a user-written list file by reading the whole stream into memory, choosing its encoding
 * from a byte-order mark or a code page, and cutting the decoded text into trimmed entries that go
 * one by one to the derived class's AddIfFormatOK. CutIntoEntries is static and serves the loader;
 * which characters end an entry depends on whether the text came from UTF-16. Every failure inside
 * loading surfaces as one std::runtime_error, except a thread-ending signal, which passes through
 * unchanged.
 */
#include "engine/texts/simple_user_text_file_reader.h"

#include <stdexcept>
#include <vector>

#include "platform/code_pages.h"
#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "runtime/process_state.h"

namespace cv {

namespace {

bool IsEntryEnd(char16_t c, bool unicode_form) {
  switch (c) {
    case 0:
    case u'\n':
    case u'\f':
    case u'\r':
    case u',':
      return true;
    case u'\v':
    case u'(':
    case u')':
      // Vertical tab and parentheses end entries only in UTF-16 text; in 8-bit text they stay part
      // of the entry.
      return unicode_form;
    default:
      return false;
  }
}

// Used to skip a comment; leaving the comma out lets a comment run on past commas to the real line
// end.
bool IsLineEnd(char16_t c, bool unicode_form) { return c != u',' && IsEntryEnd(c, unicode_form); }

}  // namespace

std::u16string TrimControlAndBlank(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

void TSimpleUserTextFileReader::CutIntoEntries(std::u16string_view text, bool unicode_form,
                                               const std::function<void(const std::u16string&)>& add) {
  // A NUL ends the text.
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  const size_t n = text.size();
  size_t p = 0;
  while (p < n) {
    const size_t start = p;
    while (p < n && !IsEntryEnd(text[p], unicode_form)) ++p;
    const std::u16string entry = TrimControlAndBlank(text.substr(start, p - start));
    if (!entry.empty()) {
      // For a comment, p sits at the character that closed the entry, perhaps a comma, and the
      // scan goes on to the line end, so "; a, b\nc" yields only "c".
      if (entry[0] == u';') {
        while (p < n && !IsLineEnd(text[p], unicode_form)) ++p;
      } else {
        add(entry);
      }
    }
    if (p < n) {
      // CR LF counts as one end, so no empty entry forms between them; other runs of end
      // characters only produce empty entries, which are skipped.
      if (text[p] == u'\r' && p + 1 < n && text[p + 1] == u'\n') ++p;
      ++p;
    }
  }
}

bool TSimpleUserTextFileReader::LoadedFromFile(const std::u16string& filename) {
  if (filename.empty()) return false;
  auto file = platform::FileStream::Open(platform::ToUtf8(filename), platform::FileStream::Mode::Read);
  if (!file) return false;
  return LoadedFromStream(*file);
}

CV_CATCHES_THREAD_ENDING bool TSimpleUserTextFileReader::LoadedFromStream(platform::Stream& stream) {
  const char* const kFailure = "TSimpleUserTextFileReader.LoadedFromStream";
  try {
    const int64_t size = stream.Size();
    // bytes[0] and bytes[1] are read below, so a stream of fewer than two bytes reports false
    // instead.
    if (size <= 1) return false;
    if (!stream.Seek(0)) throw std::runtime_error(kFailure);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!stream.ReadExact(bytes.data(), bytes.size())) throw std::runtime_error(kFailure);

    std::u16string text;
    bool unicode_form = false;
    const bool le = bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool be = bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (le || be) {
      // (size - 2) div 2 characters; an odd last byte is ignored.
      const size_t chars = (bytes.size() - 2) / 2;
      text.resize(chars);
      for (size_t i = 0; i < chars; ++i) {
        const uint8_t a = bytes[2 + 2 * i];
        const uint8_t b = bytes[3 + 2 * i];
        // Example: FF FE 41 00 decodes to the single character 0x0041, and FE FF 00 41 gives the
        // same.
        text[i] = le ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
      }
      unicode_form = true;
    } else {
      const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      const bool utf8 = raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF";
      // A UTF-8 mark wins; otherwise the reader's code_page is used, or the system code page when
      // it is 0. The mark's three bytes are not passed to the decoder.
      const uint32_t page = utf8 ? platform::kCodePageUtf8 : (code_page ? code_page : rt::SystemCodePage());
      const platform::Conversion c = platform::Decode(utf8 ? raw.substr(3) : raw, page, text);
      if (!c.ok) throw std::runtime_error(kFailure);
    }
    // Exceptions thrown by AddIfFormatOK also reach the catch below and become the same
    // runtime_error.
    CutIntoEntries(text, unicode_form, [this](const std::u16string& entry) { AddIfFormatOK(entry); });
    return true;
  } catch (const rt::TThreadEnding&) {
    throw;  // a thread ended inside the host's code ends here too
  } catch (...) {
    // Every other failure, including the runtime_error raised above, is replaced by one with the
    // same fixed message, so callers always see one error text.
    throw std::runtime_error(kFailure);
  }
}

}  // namespace cv
