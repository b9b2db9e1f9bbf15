// Feeds arbitrary catalogues (Params.dat, a file in the user's own data folder) to the vault
// catalogue. The first byte chooses the form of the rest:
//   even: the document's text, sealed as the program seals it, so that the XML is what varies;
//   odd:  the file's bytes as they are.
// A catalogue that loads must take a new entry and read back as the entries it had plus the new
// one: a rewrite never loses or changes a vault. One that does not load must be left as it was.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "desktop/app/catalogue_cipher.h"
#include "desktop/app/vault_catalogue.h"
#include "fuzz/support/scratch_folder.h"
#include "platform/error.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  std::vector<uint8_t> file;
  if ((data[0] & 1) == 0) {
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    file = quillet::SealCatalogue(quillet::Utf8ToUtf16(text));
  } else {
    file.assign(rest.begin(), rest.end());
  }
  const std::string path = quillet::fuzz::ScratchPath("Params.dat");
  if (quillet::platform::WriteWholeFile(path, file) != quillet::platform::ERROR_SUCCESS) __builtin_trap();

  const quillet::VaultCatalogue catalogue(path);
  const std::vector<quillet::CatalogueEntry> before = catalogue.LoadAll();
  quillet::CatalogueEntry added;
  added.driveGuid = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  added.driveLetter = u"Q:\\";
  added.maxSize = 1024;
  added.name = u"12345";
  added.realPath = u"/home/user/\"odd\" <name> & \u00e9\t.cfx";
  added.encryption = u"AES";
  if (!catalogue.Add(added)) {
    std::vector<uint8_t> now;
    if (quillet::platform::ReadWholeFile(path, &now) != quillet::platform::ERROR_SUCCESS || now != file) {
      __builtin_trap();
    }
    return 0;
  }
  std::vector<quillet::CatalogueEntry> expected = before;
  expected.push_back(added);
  if (catalogue.LoadAll() != expected) __builtin_trap();
  return 0;
}
