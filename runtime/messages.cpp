/*
 * Implements FormatText, which walks the UTF-16 format once, copying plain characters and filling
 * each recognised placeholder with the next argument. Numbers are formatted as ASCII by snprintf
 * or std::to_string and then widened into the output. Fixed and Grouped add the comma grouping
 * that %n needs.
 */
#include "runtime/messages.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace rt {
namespace {

// Widens each byte to one UTF-16 unit, so this suits only the ASCII digits, signs, commas and
// letters produced here.
void AppendAscii(std::u16string& out, std::string_view s) { out.append(s.begin(), s.end()); }

// Digits of a non-negative whole number with a comma every three digits.
std::string Grouped(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A comma goes before a digit when the count of digits from it to the end is a multiple of
    // three. For "1234567" that happens before indexes 1 and 4, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string Fixed(double v, int decimals, bool grouped) {
  // Non-finite values get fixed words instead of snprintf's output, and they are never grouped.
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (!grouped) return s;
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  return sign + Grouped(whole) + (dot == std::string::npos ? "" : s.substr(dot));
}

}  // namespace

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  auto next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const char16_t c = format[i++];
    if (c != u'%' || i >= format.size()) {
      out.push_back(c);
      continue;
    }
    if (format[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    int decimals = -1;
    if (format[i] == u'.') {
      ++i;
      decimals = 0;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
        // Digits stop accumulating once the value reaches 100, which caps it at 999 and keeps the
        // int from overflowing.
        if (decimals < 100) decimals = decimals * 10 + (format[i] - u'0');
        ++i;
      }
    }
    if (i >= format.size()) break;
    const char16_t spec = format[i++];
    if (spec != u's' && spec != u'd' && spec != u'n' && spec != u'f') {
      out.push_back(u'%');
      out.push_back(spec);
      continue;
    }
    // A placeholder with no argument left consumes nothing and writes nothing.
    if (next == args.end()) continue;
    const FormatArg& a = *next++;
    switch (spec) {
      case u's':
        if (a.kind == FormatArg::Kind::Text) out.append(a.text);
        break;
      case u'd':
        if (a.kind == FormatArg::Kind::Int) AppendAscii(out, std::to_string(a.whole));
        break;
      case u'n':
      case u'f': {
        double v;
        if (a.kind == FormatArg::Kind::Int) {
          v = static_cast<double>(a.whole);
        } else if (a.kind == FormatArg::Kind::Real) {
          v = a.real;
        } else {
          break;
        }
        const int d = decimals >= 0 ? decimals : (spec == u'n' ? 0 : 2);
        if (spec == u'n' && a.kind == FormatArg::Kind::Int && d == 0) {
          // -(whole + 1) + 1ULL gets the magnitude without negating INT64_MIN, which would
          // overflow. For -9223372036854775808 it yields 9223372036854775807 + 1 as an unsigned
          // value.
          const std::string digits = std::to_string(a.whole < 0 ? -(a.whole + 1) + 1ULL : a.whole + 0ULL);
          AppendAscii(out, (a.whole < 0 ? "-" : "") + Grouped(digits));
        } else {
          AppendAscii(out, Fixed(v, d, spec == u'n'));
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace rt
