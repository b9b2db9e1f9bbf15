// The update server's replies: error replies, and the list of files to install.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr char kParsingError[] = "Parsing error";
inline constexpr char kUnsafeEntryError[] = "The list of files names a file outside the installation folder";

struct UpdateEntry {
  std::string fileName;
  uint64_t size = 0;
  std::string version;
  std::string folder;  // relative to the installation folder, as the server wrote it
  std::string extra;   // the entry's fifth line, kept as it is
};

struct UpdateList {
  std::string availableVersion;
  std::vector<UpdateEntry> entries;
  bool reboot = false;
  bool restart = false;
};

// 1 to 7 for a body of at least 6 bytes that starts with "Error1" to "Error7" in any letter case;
// 0 for any other body.
int ErrorReplyCode(std::string_view body);
// The error reply by which the server says the installed version is the newest.
inline constexpr int kNoNewUpdatesReply = 1;
std::string ErrorReplyText(int code);

// Reads a list reply. False with `*error` set when a line is missing ("Parsing error") or an
// entry would be written outside the installation folder.
bool ParseUpdateList(std::string_view body, UpdateList* list, std::string* error);

// The entry's folder as a relative path with "/" separators ("" for the installation folder
// itself), or false when it climbs out ("..") or its file name is not a plain name.
bool EntryRelativeFolder(const UpdateEntry& entry, std::string* folder);

}  // namespace quillet
