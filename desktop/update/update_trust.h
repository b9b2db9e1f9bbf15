// Trust in what the update server sends: its list of files is signed with the maker's Ed25519
// key, whose public half ships in the program folder as UpdateKey.pub, and every entry of the
// list names the SHA-256 of its file, so a file changed on the way is never installed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr char kUpdateKeyFileName[] = "UpdateKey.pub";

inline constexpr char kListNotSigned[] = "The update server's list is not signed";
inline constexpr char kBadListSignature[] = "The update server's list does not match its signature";
inline constexpr char kNoUpdateKey[] =
    "The update key (UpdateKey.pub in the program folder) is missing or unreadable";
inline constexpr char kEntryWithoutHash[] = "The list of files gives no SHA-256 for a file";
inline constexpr char kHashMismatch[] =
    "A downloaded file does not match the SHA-256 of its list entry - Entire update aborted";

using UpdateKey = std::array<uint8_t, 32>;

// UpdateKey.pub: the 32-byte raw Ed25519 public key in base64 on one line (blanks and a line end
// around it are allowed). Nothing when the file is missing or holds anything else.
std::optional<UpdateKey> ReadUpdateKey(const std::string& path);
std::optional<UpdateKey> ParseUpdateKey(std::string_view text);

// The reply to "getListSignature": a detached Ed25519 signature of the list body, in base64.
// False with `*error` kListNotSigned when the reply is not a signature at all, kBadListSignature
// when it is one but not the key's signature of this list.
bool VerifyListSignature(const UpdateKey& key, std::string_view list, std::string_view signatureText,
                         std::string* error);

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// "sha256=<64 hex digits>" among the words of an entry's further text (separated by blanks, ";"
// or ","), in lower case; nothing when there is none or it is malformed.
std::optional<std::string> EntrySha256(std::string_view extra);

}  // namespace quillet
