/*
 * Converts one registry hive between its in-memory tree and its text form. Parse reads the text
 * line by line. The first line must be the magic header, each `[path]` line creates its key and
 * makes it current, and each `"name"=kind:data` line sets a value on the current key. Any other
 * line empties the whole tree and yields ERROR_BADDB. Serialize walks the tree depth-first in a
 * form Parse reads back. Subkeys stay sorted by NameLess, values stay in creation order, and both
 * are matched by ASCII-case-insensitive NamesEqual.
 */
#include "platform/registry_hive.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "common/utf8.h"
#include "platform/error.h"

namespace quillet::platform::registry_detail {
namespace {

// Parse refuses any text whose first line, after dropping a trailing '\r', differs from this.
constexpr std::string_view kMagic = "QUILLET-REGISTRY 1";

// Only bytes 0x00–0x1F and DEL count; UTF-8 bytes of 0x80 and above pass through quoting
// unchanged.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789abcdef";

// Backslash, quote, \n, \r and \t get named escapes and other controls become \xHH (byte 0x01
// gives \x01), so the quoted text holds no control byte and ReadQuoted restores it exactly.
void AppendQuoted(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(static_cast<unsigned char>(c))) {
          out += "\\x";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          // The low nibble is the same whether char is signed or not, so no cast is needed here.
          out += kHex[c & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Reads a quoted, escaped string starting at `pos` (which must be the opening quote); leaves
// `pos` after the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string* out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    // A raw control byte between the quotes cannot come from AppendQuoted, so the line is refused.
    if (IsControl(static_cast<unsigned char>(c))) return false;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case '\\': *out += '\\'; break;
      case '"': *out += '"'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'x': {
        // Both hex digits after 'x' must lie inside the line.
        if (pos + 2 >= line.size()) return false;
        const int hi = HexDigit(line[pos + 1]);
        const int lo = HexDigit(line[pos + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += char(hi * 16 + lo);
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  // The line ended before a closing quote.
  return false;
}

void AppendHex(const std::vector<uint8_t>& data, std::string& out) {
  for (const uint8_t b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

// Odd lengths are refused; "0aFF" gives {0x0A, 0xFF}, and empty text gives empty data.
bool ReadHex(std::string_view text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(uint8_t(hi * 16 + lo));
  }
  return true;
}

// The text of a string value whose bytes are exactly well-formed UTF-16LE text and one NUL;
// false for anything else, which is then stored as raw bytes.
bool StringValueText(const RegistryValue& value, std::string* text) {
  const auto& d = value.data;
  // At least one UTF-16 unit, an even length, and a final NUL unit are required.
  if (d.size() < 2 || d.size() % 2 != 0 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) {
    return false;
  }
  // The terminating NUL is left out; an embedded NUL unit is refused because ParseValueData
  // rejects '\0' and could not read such text back. Bytes 41 00 00 00 give one unit, "A".
  const size_t units = d.size() / 2 - 1;
  for (size_t i = 0; i < units; ++i) {
    if (d[2 * i] == 0 && d[2 * i + 1] == 0) return false;
  }
  return Utf16LeToUtf8(d.data(), units, text);
}

void SerializeValue(const std::string& name, const RegistryValue& value, std::string& out) {
  AppendQuoted(name, out);
  out += '=';
  std::string text;
  // Four little-endian bytes are written as eight big-endian hex digits: 78 56 34 12 gives
  // "12345678". A DWORD of any other length falls through to the hex(4) form.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    const uint32_t n = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                       uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", n);
    out += "dword:";
    out += digits;
  } else if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) &&
             StringValueText(value, &text)) {
    out += value.type == REG_SZ ? "sz:" : "expand_sz:";
    AppendQuoted(text, out);
  } else if (value.type == REG_BINARY) {
    out += "binary:";
    AppendHex(value.data, out);
  } else {
    // Also takes string values that failed StringValueText, e.g. hex(1):..., so their raw bytes
    // are kept.
    out += "hex(" + std::to_string(value.type) + "):";
    AppendHex(value.data, out);
  }
  out += '\n';
}

bool ParseValueData(std::string_view kind, std::string_view data, RegistryValue* value) {
  if (kind == "dword") {
    if (data.size() != 8) return false;
    std::vector<uint8_t> be;
    if (!ReadHex(data, &be)) return false;
    value->type = REG_DWORD;
    // The byte order is reversed back to little-endian: "12345678" gives {0x78, 0x56, 0x34, 0x12}.
    value->data = {be[3], be[2], be[1], be[0]};
    return true;
  }
  if (kind == "sz" || kind == "expand_sz") {
    size_t pos = 0;
    std::string text;
    if (!ReadQuoted(data, pos, &text) || pos != data.size()) return false;
    // A NUL would end the string early once stored, so such text is refused.
    if (text.find('\0') != std::string::npos) return false;
    value->type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
    if (!Utf8ToUtf16Le(text, &value->data)) return false;
    // The UTF-16 terminating NUL unit, which StringValueText expects on the way out.
    value->data.push_back(0);
    value->data.push_back(0);
    return true;
  }
  if (kind == "binary") {
    value->type = REG_BINARY;
    return ReadHex(data, &value->data);
  }
  // The kind is "hex(N)" with N decimal; at most ten digits accumulate in 64 bits without overflow
  // before the UINT32_MAX check.
  if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')') {
    const std::string_view digits = kind.substr(4, kind.size() - 5);
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t type = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      type = type * 10 + uint64_t(c - '0');
    }
    if (type > UINT32_MAX) return false;
    value->type = uint32_t(type);
    return ReadHex(data, &value->data);
  }
  return false;
}

// The root's path is "", so its children get their bare name and deeper keys get "parent\child".
// The root gets a section only when it holds values, which is written as "[]".
void SerializeKey(const HiveKey& key, const std::string& path, bool isRoot, std::string& out) {
  if (!isRoot || !key.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const auto& [name, value] : key.values) SerializeValue(name, value, out);
  }
  for (const auto& child : key.subkeys) {
    SerializeKey(*child, isRoot ? child->name : path + "\\" + child->name, false, out);
  }
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

// Bytes are compared lowercased first, then the shorter name wins; only names equal apart from
// case fall to raw byte order, so "ABC" sorts before "abc" and the order is total.
bool NameLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// `start <= size` lets the final segment be taken; "\A\\B\" gives {"A", "B"}, and "" gives no
// components, meaning the root.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool ValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\\' || IsControl(static_cast<unsigned char>(c)); });
}

HiveKey* HiveKey::FindSubkey(std::string_view child) const {
  for (const auto& key : subkeys) {
    if (NamesEqual(key->name, child)) return key.get();
  }
  return nullptr;
}

// An existing match is returned with the case it was created with. A new key goes in at its
// lower_bound, which keeps subkeys sorted for enumeration.
HiveKey* HiveKey::AddSubkey(std::string_view child) {
  if (HiveKey* existing = FindSubkey(child)) return existing;
  auto key = std::make_unique<HiveKey>();
  key->name = std::string(child);
  const auto at = std::lower_bound(subkeys.begin(), subkeys.end(), key->name,
                                   [](const std::unique_ptr<HiveKey>& k, const std::string& n) {
                                     return NameLess(k->name, n);
                                   });
  return subkeys.insert(at, std::move(key))->get();
}

bool HiveKey::RemoveSubkey(std::string_view child) {
  const auto it = std::find_if(subkeys.begin(), subkeys.end(),
                               [&](const auto& key) { return NamesEqual(key->name, child); });
  if (it == subkeys.end()) return false;
  // Erasing the owning pointer frees the whole subtree below.
  subkeys.erase(it);
  return true;
}

const RegistryValue* HiveKey::FindValue(std::string_view valueName) const {
  for (const auto& [name, value] : values) {
    if (NamesEqual(name, valueName)) return &value;
  }
  return nullptr;
}

// A match is overwritten in place, keeping its position and stored name; only new names are
// appended.
void HiveKey::SetValue(std::string_view valueName, RegistryValue value) {
  for (auto& [name, existing] : values) {
    if (NamesEqual(name, valueName)) {
      existing = std::move(value);
      return;
    }
  }
  values.emplace_back(std::string(valueName), std::move(value));
}

bool HiveKey::RemoveValue(std::string_view valueName) {
  const auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& entry) { return NamesEqual(entry.first, valueName); });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

// No components means the root.
HiveKey* HiveTree::Find(const std::vector<std::string>& components) const {
  HiveKey* key = root_.get();
  for (const auto& name : components) {
    key = key->FindSubkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

HiveKey* HiveTree::Create(const std::vector<std::string>& components) {
  HiveKey* key = root_.get();
  for (const auto& name : components) key = key->AddSubkey(name);
  return key;
}

bool HiveTree::Remove(const std::vector<std::string>& components) {
  if (components.empty()) return false;
  // The parent is found from all components but the last; empty components would name the root,
  // which cannot be removed.
  HiveKey* parent = Find({components.begin(), components.end() - 1});
  return parent != nullptr && parent->RemoveSubkey(components.back());
}

std::string HiveTree::Serialize() const {
  std::string out(kMagic);
  out += "\n# Registry hive of Quillet, rewritten whole on every change (see docs/registry.md).\n";
  SerializeKey(*root_, "", true, out);
  return out;
}

uint32_t HiveTree::Parse(std::string_view text, HiveTree* tree, size_t* badLine) {
  *tree = HiveTree();
  // Text that is empty apart from line endings, e.g. "\n", still fails on the missing magic.
  if (text.empty()) return ERROR_SUCCESS;  // a hive created but never written
  HiveKey* current = nullptr;
  size_t lineNo = 0;
  size_t start = 0;
  // Clears the partial tree and reports the 1-based number of the offending line.
  const auto fail = [&] {
    if (badLine) *badLine = lineNo;
    *tree = HiveTree();
    return ERROR_BADDB;
  };
  // A last line without '\n' is still read, and a trailing '\n' adds no empty line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNo == 1) {
      if (line != kMagic) return fail();
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // A line starting '[' and ending ']' has at least two bytes, so the substring is safe. "[]"
      // names the root.
      if (line.back() != ']') return fail();
      const std::string_view path = line.substr(1, line.size() - 2);
      const auto components = SplitKeyPath(path);
      if (!std::all_of(components.begin(), components.end(), ValidKeyName)) return fail();
      // Repeated sections, or children listed before their parents, just reuse or create keys.
      current = tree->Create(components);
      continue;
    }
    size_t pos = 0;
    std::string name;
    // A value line before any section, or a name not followed directly by '=', is refused.
    if (current == nullptr || !ReadQuoted(line, pos, &name) || pos >= line.size() ||
        line[pos] != '=') {
      return fail();
    }
    const std::string_view rest = line.substr(pos + 1);
    // The first colon separates the kind; the data of an sz value may itself contain colons.
    const size_t colon = rest.find(':');
    RegistryValue value;
    if (colon == std::string_view::npos ||
        !ParseValueData(rest.substr(0, colon), rest.substr(colon + 1), &value)) {
      return fail();
    }
    // A repeated name overwrites the earlier value and keeps its position.
    current->SetValue(name, std::move(value));
  }
  return ERROR_SUCCESS;
}

bool Utf16LeToUtf8(const uint8_t* data, size_t units, std::string* out, bool lenient) {
  out->clear();
  for (size_t i = 0; i < units; ++i) {
    char32_t cp = char32_t(data[2 * i] | data[2 * i + 1] << 8);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600. A lone high or low surrogate fails, or becomes U+FFFD when
      // lenient.
      const char32_t low = i + 1 < units ? char32_t(data[2 * i + 2] | data[2 * i + 3] << 8) : 0;
      if (cp <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else if (lenient) {
        cp = 0xFFFD;
      } else {
        return false;
      }
    }
    EncodeUtf8(cp, *out);
  }
  return true;
}

bool Utf8ToUtf16Le(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  const auto push = [out](char32_t unit) {
    out->push_back(uint8_t(unit & 0xFF));
    out->push_back(uint8_t(unit >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const Utf8Unit unit = DecodeUtf8(text, i);
    if (!unit.valid) return false;
    const char32_t cp = unit.codePoint;
    i += unit.length;
    // Code points above U+FFFF are split back into a high and low surrogate, the reverse of
    // Utf16LeToUtf8.
    if (cp >= 0x10000) {
      push(0xD800 | ((cp - 0x10000) >> 10));
      push(0xDC00 | ((cp - 0x10000) & 0x3FF));
    } else {
      push(cp);
    }
  }
  return true;
}

}  // namespace quillet::platform::registry_detail
