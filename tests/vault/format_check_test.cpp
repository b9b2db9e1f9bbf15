// The image and the database as another implementation reads them: a Python program built on
// the cryptography package and the standard library decodes what the engine wrote with the real
// AES plug-in, and compares it with what the test put in.
#include <gtest/gtest.h>

#include <fstream>

#include "service/vault/vault_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/test_methods.h"

namespace quillet {
namespace {

constexpr uint64_t kMiB = 1048576;

// Wraps the text in double quotes and puts a backslash before each quote or backslash, so a path
// can go into the JSON file as a string; for example a\b becomes "a\\b". Other characters pass
// through unchanged.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(FormatCheck, AnotherImplementationReadsImageAndDatabase) {
  // Without the cryptography package the Python reader cannot run, so the test is skipped rather
  // than failed; the import error is sent to /dev/null.
  if (test::RunCommand("/usr/bin/python3 -c 'import cryptography' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-cryptography is not installed";
  }
  MethodTable methods;
  ASSERT_TRUE(LoadMethods(methods, test::BinDir())) << "the cipher plug-ins are not built";
  // MethodCount() serves as the "not found" value; the loop keeps the last entry whose name starts
  // with AES, and the assertion below fails if there is none.
  size_t aes = methods.MethodCount();
  for (size_t i = 0; i < methods.MethodCount(); ++i) {
    if (std::u16string(methods[i].info.Name).starts_with(u"AES")) aes = i;
  }
  ASSERT_LT(aes, methods.MethodCount());

  test::TempDir dir;
  const std::string master = "master secret";
  const std::string vaultPassword = "vault pass";
  PasswordDb db(dir / "cxpdb.dat");
  ASSERT_EQ(db.CreateDb(master), STATUS_SUCCESS);
  const std::string path = dir / "vault.cfx";
  // The extra 512 bytes make the volume size something other than a whole number of MiB.
  const uint64_t size = 20 * kMiB + 512;
  platform::Guid id;
  VolumeRef volume(VaultVolume::New(db, methods));
  ASSERT_EQ(volume->CreateImage(path, master, vaultPassword, uint32_t(aes), 32, size, &id), STATUS_SUCCESS);
  // Volume block 1 first, then block 0: entry 1 names data block 0 and entry 0 data block 1.
  const auto later = test::Pattern(4096, 1);
  const auto earlier = test::Pattern(1024, 2);
  ASSERT_EQ(volume->WriteVolume(kBlockSize + 8192, 4096, later.data()), STATUS_SUCCESS);
  ASSERT_EQ(volume->WriteVolume(512, 1024, earlier.data()), STATUS_SUCCESS);
  // Dropping the only reference ends the volume, so the image is closed before the Python program
  // opens it.
  volume = VolumeRef();
  // The written patterns go to files so that the Python side compares against exactly the bytes
  // the engine was given.
  test::WriteFileBytes(dir / "later.bin", later);
  test::WriteFileBytes(dir / "earlier.bin", earlier);

  // gone and kept differ from id only in the last byte, one by XOR 1 and the other by XOR 2, so
  // all three ids are distinct. gone is added and then removed, so it must not appear among the
  // records the Python program finds.
  platform::Guid gone = id, kept = id;
  gone.bytes[15] ^= 1;
  kept.bytes[15] ^= 2;
  ASSERT_EQ(db.AddRecord(master, "gone", gone), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(master, std::string(63, '\xE9'), kept), STATUS_SUCCESS);
  ASSERT_EQ(db.RemoveRecord(master, gone), STATUS_SUCCESS);

  std::string accented;  // the 8-bit password as JSON writes it: 63 times U+00E9
  for (int i = 0; i < 63; ++i) accented += "\\u00e9";
  const std::string expectations = dir / "expected.json";
  // The zeros are offset and length pairs: 512 bytes before the 1024-byte write at 512, 8192 bytes
  // from where that write ends (512 + 1024 = 1536), and the last 512 bytes of volume block 1.
  std::ofstream(expectations) << "{\"image\": {\"image\": " << Quote(path) << ", \"password\": " << Quote(vaultPassword)
                      << ", \"keyLength\": 32, \"vaultId\": \"" << test::Hex(id) << "\", \"volumeSize\": " << size
                      << ", \"allocatedBlocks\": 2, \"entries\": {\"0\": 1, \"1\": 0}, \"data\": ["
                      << "{\"offset\": " << kBlockSize + 8192 << ", \"file\": " << Quote(dir / "later.bin") << "},"
                      << "{\"offset\": 512, \"file\": " << Quote(dir / "earlier.bin") << "}],"
                      << " \"zeros\": [[0, 512], [1536, 8192], [" << 2 * kBlockSize - 512 << ", 512]]},"
                      << " \"database\": {\"path\": " << Quote(db.path()) << ", \"master\": " << Quote(master)
                      << ", \"records\": [[\"" << test::Hex(id) << "\", " << Quote(vaultPassword) << "], [\""
                      << test::Hex(kept) << "\", \"" << accented << "\"]]}}";
  std::string output;
  // Standard error is merged into output, so any Python traceback is printed when either
  // expectation below fails.
  const int status = test::RunCommand(
      "/usr/bin/python3 " + test::SourceDir() + "/tests/vault/format_check.py " + expectations + " 2>&1", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("format OK"), std::string::npos) << output;
}

}  // namespace
}  // namespace quillet
