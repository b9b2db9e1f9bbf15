/*
 * Keeps the vault catalogue as one enciphered XML file. Every query reads the whole file, and
 * every change rewrites the whole file. Load reads the file, unseals it, converts it from UTF-16
 * to UTF-8 and parses it as a fragment; a missing file counts as the empty "<Params/>" root.
 * WellFormed then rejects stray top-level text, a repeated attribute, or a root count other than
 * one. LoadAll maps each element under the root to a CatalogueEntry. Append and RemoveByImagePath
 * edit the parsed tree and pass it to Save, which serializes it compactly, converts it to UTF-16
 * and seals it.
 */
#include "desktop/app/vault_catalogue.h"

#include <pugixml.hpp>

#include "common/text.h"
#include "desktop/app/catalogue_cipher.h"
#include "desktop/app/decimal_prefix.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/shell_folders.h"

namespace quillet {
namespace {

// Parsed in place of a missing file, so the first Add on a new path writes a catalogue whose root
// holds that one entry.
constexpr const char* kEmptyCatalogue = "<Params/>";

// Escapes &, < and > everywhere. The double quote and CR, LF and tab are escaped only inside
// attributes, which Serialize always writes in double quotes; for example a"b becomes a&quot;b in
// an attribute but stays a"b in text.
void AppendEscaped(std::string_view text, bool attribute, std::string& out) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // Kept as references, since a parser turns plain white space in an attribute into spaces.
      case '\r': out += attribute ? "&#13;" : "\r"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
}

// The document's text as the catalogue keeps it: no declaration of its own, no indentation, and
// an element without children closed as "<Name/>", so that an empty catalogue is "<Params/>".
void Serialize(const pugi::xml_node& node, std::string& out) {
  switch (node.type()) {
    case pugi::node_document:
      for (const auto& child : node.children()) Serialize(child, out);
      break;
    case pugi::node_element:
      out += '<';
      out += node.name();
      for (const auto& attribute : node.attributes()) {
        out += ' ';
        out += attribute.name();
        out += "=\"";
        AppendEscaped(attribute.value(), true, out);
        out += '"';
      }
      // An element with no child nodes of any kind is self-closed, which is the form every
      // DiskInfo element written by Append takes.
      if (node.first_child().empty()) {
        out += "/>";
      } else {
        out += '>';
        for (const auto& child : node.children()) Serialize(child, out);
        out += "</";
        out += node.name();
        out += '>';
      }
      break;
    case pugi::node_pcdata:
      AppendEscaped(node.value(), false, out);
      break;
    case pugi::node_cdata:
      out += "<![CDATA[";
      out += node.value();
      out += "]]>";
      break;
    case pugi::node_comment:
      out += "<!--";
      out += node.value();
      out += "-->";
      break;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      // A processing instruction with empty content is written as "<?name?>", without a trailing
      // space.
      if (*node.value()) {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      break;
    case pugi::node_declaration:
      out += "<?xml";
      for (const auto& attribute : node.attributes()) {
        out += ' ';
        out += attribute.name();
        out += "=\"";
        AppendEscaped(attribute.value(), true, out);
        out += '"';
      }
      out += "?>";
      break;
    case pugi::node_doctype:
      out += "<!DOCTYPE ";
      out += node.value();
      out += '>';
      break;
    case pugi::node_null:
      break;
  }
}

// Compares every pair of attributes on the element by name, which is quadratic in their count, and
// then recurses into child elements only. It returns false at the first repeated name anywhere in
// the subtree.
bool UniqueAttributes(const pugi::xml_node& element) {
  for (auto a = element.first_attribute(); a; a = a.next_attribute()) {
    for (auto b = a.next_attribute(); b; b = b.next_attribute()) {
      if (std::string_view(a.name()) == b.name()) return false;
    }
  }
  for (const auto& child : element.children()) {
    if (child.type() == pugi::node_element && !UniqueAttributes(child)) return false;
  }
  return true;
}

// The checks of well-formedness the parser leaves out: exactly one element at the top, no text
// beside it (parsed as a fragment, so that such text is kept to be seen), and no attribute twice.
bool WellFormed(const pugi::xml_document& doc) {
  int elements = 0;
  for (const auto& child : doc.children()) {
    if (child.type() == pugi::node_element) ++elements;
    // With parse_fragment, text outside the root becomes a top-level node instead of a parse
    // error, so it is rejected here. Comments, processing instructions and a declaration may still
    // stand beside the root.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return false;
  }
  // A file with no element at all, such as one holding only a comment, also fails. So after a true
  // Load, document_element() names a real root for every caller.
  return elements == 1 && UniqueAttributes(doc.document_element());
}

// Reads and parses the catalogue. Only a missing file counts as an empty catalogue: one that
// cannot be read or deciphered, or is not well-formed XML, fails the load.
bool Load(const std::string& path, pugi::xml_document* doc) {
  // Creates the parent folder first so that a later Save to the same path has a folder to write
  // into.
  platform::CreateDirectories(platform::ParentPath(path));
  std::vector<uint8_t> bytes;
  const uint32_t error = platform::ReadWholeFile(path, &bytes);
  std::string text;
  if (error == platform::ERROR_FILE_NOT_FOUND) {
    text = kEmptyCatalogue;
  } else if (error != platform::ERROR_SUCCESS) {
    return false;
  } else {
    // A file that exists but does not unseal fails the load rather than reading as empty, so Add
    // and RemoveByImagePath leave it untouched.
    const std::optional<std::u16string> plain = UnsealCatalogue(bytes);
    if (!plain) return false;
    text = Utf16ToUtf8(*plain);
  }
  // parse_full keeps comments, processing instructions, the declaration and the doctype in the
  // tree, so Serialize writes them back on the next Save.
  const pugi::xml_parse_result result =
      doc->load_buffer(text.data(), text.size(), pugi::parse_full | pugi::parse_fragment,
                        pugi::encoding_utf8);
  return result && WellFormed(*doc);
}

bool Save(const std::string& path, const pugi::xml_document& doc) {
  std::string text;
  Serialize(doc, text);
  // Mirrors Load: sealing works on UTF-16 text, while Load unseals and then converts back to
  // UTF-8.
  const std::vector<uint8_t> sealed = SealCatalogue(Utf8ToUtf16(text));
  return platform::WriteWholeFile(path, sealed) == platform::ERROR_SUCCESS;
}

std::u16string Attribute(const pugi::xml_node& node, const char* name) {
  return Utf8ToUtf16(node.attribute(name).value());
}

template <typename Field>
std::u16string FindByDrive(const VaultCatalogue& catalogue, const std::u16string& drive,
                           Field field) {
  // For drive "E:" the key is "E:\". The comparison below is exact, so an entry stored as "e:\"
  // does not match.
  const std::u16string root = drive + u"\\";
  // Reads the whole file on every lookup; a damaged file yields no entries and so an empty result.
  for (const CatalogueEntry& entry : catalogue.LoadAll()) {
    // The member pointer picks which field to return, and the first match in document order wins.
    if (entry.driveLetter == root) return entry.*field;
  }
  return {};
}

}  // namespace

std::string VaultCatalogue::DefaultPath() {
  return platform::JoinPath(platform::JoinPath(platform::AppDataDir(), "Cofferix"), "Params.dat");
}

std::vector<CatalogueEntry> VaultCatalogue::LoadAll() const {
  pugi::xml_document doc;
  if (!Load(path_, &doc)) return {};
  std::vector<CatalogueEntry> entries;
  // Every element child becomes an entry whatever its name. An attribute that is absent reads as
  // empty text.
  for (const auto& node : doc.document_element().children()) {
    if (node.type() != pugi::node_element) continue;
    CatalogueEntry entry;
    entry.driveGuid = Attribute(node, "DriveGUID");
    entry.driveLetter = Attribute(node, "DriveLetter");
    entry.encryption = Attribute(node, "Enctyption");
    entry.name = Attribute(node, "Name");
    entry.realPath = Attribute(node, "RealPath");
    // The MaxSize text is converted by DecimalPrefix, while Append writes the value back as plain
    // decimal text through std::to_string.
    entry.maxSize = DecimalPrefix(std::string_view(node.attribute("MaxSize").value()));
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool VaultCatalogue::Add(const CatalogueEntry& entry) const { return Append(entry, false); }

bool VaultCatalogue::AddReplacing(const CatalogueEntry& entry) const { return Append(entry, true); }

bool VaultCatalogue::Append(const CatalogueEntry& entry, bool replaceSameVault) const {
  pugi::xml_document doc;
  if (!Load(path_, &doc)) return false;
  pugi::xml_node root = doc.document_element();
  if (replaceSameVault) {
    const std::string guid = Utf16ToUtf8(entry.driveGuid);
    // Removing a node frees it, so its next sibling is fetched before the removal. Every element
    // with this DriveGUID goes, not only the first.
    for (pugi::xml_node node = root.first_child(); node;) {
      const pugi::xml_node next = node.next_sibling();
      // The match is exact and case-sensitive. An entry with an empty driveGuid matches every
      // element that has an empty or missing DriveGUID.
      if (node.type() == pugi::node_element && guid == node.attribute("DriveGUID").value()) {
        root.remove_child(node);
      }
      node = next;
    }
  }
  // The new element always goes last, so entries keep the order in which they were added, and a
  // vault re-added through AddReplacing moves to the end.
  pugi::xml_node node = root.append_child("DiskInfo");
  node.append_attribute("xmlns") = "Parameters";
  node.append_attribute("Name") = Utf16ToUtf8(entry.name).c_str();
  node.append_attribute("RealPath") = Utf16ToUtf8(entry.realPath).c_str();
  node.append_attribute("DriveLetter") = Utf16ToUtf8(entry.driveLetter).c_str();
  node.append_attribute("DriveGUID") = Utf16ToUtf8(entry.driveGuid).c_str();
  node.append_attribute("Enctyption") = Utf16ToUtf8(entry.encryption).c_str();
  // For example, a maxSize of 512 is written as "512".
  node.append_attribute("MaxSize") = std::to_string(entry.maxSize).c_str();
  return Save(path_, doc);
}

bool VaultCatalogue::RemoveByImagePath(const std::u16string& imagePath) const {
  pugi::xml_document doc;
  if (!Load(path_, &doc)) return false;
  pugi::xml_node root = doc.document_element();
  const std::string path = Utf16ToUtf8(imagePath);
  // The loop stops right after its one removal, so it never advances from a freed node, and only
  // the first match is taken out.
  for (const auto& node : root.children()) {
    if (node.type() == pugi::node_element && path == node.attribute("RealPath").value()) {
      root.remove_child(node);
      break;
    }
  }
  // Saves even when nothing matched. A missing file is therefore created holding "<Params/>".
  return Save(path_, doc);
}

std::u16string VaultCatalogue::FindImagePathByDrive(const std::u16string& drive) const {
  return FindByDrive(*this, drive, &CatalogueEntry::realPath);
}

std::u16string VaultCatalogue::FindGuidByDrive(const std::u16string& drive) const {
  return FindByDrive(*this, drive, &CatalogueEntry::driveGuid);
}

}  // namespace quillet
