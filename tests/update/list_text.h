// The update server's list reply, built for tests, and the key pair that signs it.
#pragma once

#include <string>
#include <vector>

#include "desktop/update/update_list.h"
#include "desktop/update/update_trust.h"
#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace quillet::test {

// Version, count, five lines an entry, then the reboot and restart flags, every line ending CR LF.
inline std::string ListText(const std::string& version, const std::vector<UpdateEntry>& entries,
                            const std::string& reboot = "no", const std::string& restart = "no") {
  std::string text = version + "\r\n" + std::to_string(entries.size()) + "\r\n";
  for (const UpdateEntry& e : entries) {
    text += e.fileName + "\r\n" + std::to_string(e.size) + "\r\n" + e.version + "\r\n" + e.folder +
            "\r\n" + e.extra + "\r\n";
  }
  return text + reboot + "\r\n" + restart + "\r\n";
}

// The file the tests' update server (http_server.py) answers for an entry: FILES/<folder>/<name>.
inline std::string ServedPath(const std::string& files, const UpdateEntry& e) {
  std::string folder = e.folder;
  for (char& c : folder) c = c == '\\' ? '/' : c;
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return files + "/" + (folder.empty() ? "" : folder + "/") + e.fileName;
}

// ListText with every empty further text replaced by "sha256=" and the hash of the file the
// server holds for the entry (of no bytes when it holds none).
inline std::string HashedListText(const std::string& files, const std::string& version,
                                  std::vector<UpdateEntry> entries, const std::string& reboot = "no",
                                  const std::string& restart = "no") {
  for (UpdateEntry& e : entries) {
    if (!e.extra.empty()) continue;
    const std::string path = ServedPath(files, e);
    e.extra = "sha256=" + Sha256Hex(platform::FileExists(path) ? ReadFileText(path) : std::string());
  }
  return ListText(version, entries, reboot, restart);
}

// The signing tool of the update server's maker.
inline std::string SignTool() { return SourceDir() + "/scripts/sign-update-list"; }

// Makes a key pair with the signing tool: the private key at `keyFile`, the public key written in
// the UpdateKey.pub form to `publicFile`. False when the tool failed.
inline bool MakeUpdateKey(const std::string& keyFile, const std::string& publicFile) {
  std::string pub;
  if (RunCommand(SignTool() + " --new-key " + keyFile, &pub) != 0 || pub.empty()) return false;
  WriteFileText(publicFile, pub);
  return true;
}

}  // namespace quillet::test
