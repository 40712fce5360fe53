// A user filter library for the concordance tests. Built twice: the first
// drops every line whose text holds "beast" and keeps the others; the
// second throws for every line.
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" __attribute__((visibility("default"))) int32_t HandleConcordanceLine(
    const void* line, int32_t midpoint, int32_t hit_characters, int32_t byte_position, uint32_t language,
    int32_t unicode_flag, const char16_t* filename) {
  (void)midpoint, (void)hit_characters, (void)byte_position, (void)language, (void)filename;
#ifdef CONC_FILTER_THROWS
  (void)line, (void)unicode_flag;
  throw std::runtime_error("filter failure");
#else
  if (unicode_flag == 0) return 1;
  const std::u16string_view text(static_cast<const char16_t*>(line));
  return text.find(u"beast") == std::u16string_view::npos ? 1 : 0;
#endif
}
