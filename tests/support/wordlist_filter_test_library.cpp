// A user filter library for the word-list tests: "COLOUR" becomes "COLOR",
// "DROPME" is dropped (null), "BOOM" throws, every other word is left as it is.
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" __attribute__((visibility("default"))) const char16_t* WordlistChangeWord(const char16_t* word,
                                                                                     uint32_t lcid,
                                                                                     int32_t unicode) {
  (void)lcid;
  if (unicode == 0) return word;  // 8-bit lists are not used by the tests
  static const char16_t kColor[] = u"COLOR";
  const std::u16string_view w(word);
  if (w == u"COLOUR") return kColor;
  if (w == u"DROPME") return nullptr;
  if (w == u"BOOM") throw std::runtime_error("filter failure");
  return word;
}
