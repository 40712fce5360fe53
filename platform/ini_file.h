// Settings files in the INI format, read whole into memory.
//
// A file is a list of "[section]" headers, each followed by "key=value"
// lines. Section and key names are compared ignoring case (simple Unicode
// case folding); blanks around a name, and around a value, are dropped; the
// value keeps any quotes it has. Lines starting with ';' or '#' and lines
// without '=' are ignored. When a key occurs twice in a section the first one
// counts; a section that occurs twice is one section.
//
// Encoding: a byte-order mark names UTF-8 or UTF-16 (either order); a file
// without one is read as 8-bit text in the code page the caller gives.
// Written files are UTF-8 with a byte-order mark.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class IniFile {
 public:
  IniFile() = default;
  // Parses a text that has already been decoded.
  explicit IniFile(std::u16string_view text);

  // Reads a file (UTF-8 path); false when it cannot be read or the code page
  // is unknown, leaving the object empty. Remembers the path for SaveToFile.
  bool LoadFromFile(const std::string& path, uint32_t code_page);
  const std::string& FileName() const { return file_name_; }

  bool SectionExists(std::u16string_view section) const;
  bool ValueExists(std::u16string_view section, std::u16string_view key) const;

  // The value of a key; `def` when the key is missing.
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view def) const;
  // A decimal (or "0x"/"$" hexadecimal) whole number of 32 bits; `def` when
  // the key is missing or its value is not such a number (also when it is
  // out of the 32-bit range).
  int32_t ReadInteger(std::u16string_view section, std::u16string_view key, int32_t def) const;
  // A real number with '.' as the decimal mark; `def` when the key is missing
  // or its value is not a finite number.
  double ReadFloat(std::u16string_view section, std::u16string_view key, double def) const;

  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view section, std::u16string_view key, int32_t value);
  void WriteFloat(std::u16string_view section, std::u16string_view key, double value);
  void EraseSection(std::u16string_view section);
  void Clear();

  // The whole file as text, sections and keys in their order.
  std::u16string ToText() const;
  // Writes the file atomically as UTF-8 with a byte-order mark.
  bool SaveToFile(const std::string& path) const;

  // Whole-text parsers shared with the typed readers.
  static bool ParseInteger(std::u16string_view text, int32_t& value);
  static bool ParseFloat(std::u16string_view text, double& value);
  // Equality ignoring case, as names are compared.
  static bool SameName(std::u16string_view a, std::u16string_view b);

 private:
  struct Entry {
    std::u16string key;
    std::u16string value;
  };
  struct Section {
    std::u16string name;
    std::vector<Entry> entries;
  };
  void Parse(std::u16string_view text);
  const Section* FindSection(std::u16string_view name) const;
  Section* FindSection(std::u16string_view name);
  const Entry* FindEntry(std::u16string_view section, std::u16string_view key) const;

  std::vector<Section> sections_;
  std::string file_name_;
};

// True when this process may create files in the folder (UTF-8 path); a
// settings file in a folder that is not writeable belongs to a shared
// installation.
bool FolderIsWritable(const std::string& folder);

}  // namespace platform
CV_RT_END
