// NT-style status values that the service replies with and the desktop program receives.
#pragma once

#include <cstdint>
#include <new>

namespace quillet {

using Status = uint32_t;

inline constexpr Status STATUS_SUCCESS = 0x00000000;
inline constexpr Status STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr Status STATUS_ACCESS_DENIED = 0xC0000022;
inline constexpr Status STATUS_OBJECT_NAME_INVALID = 0xC0000033;
inline constexpr Status STATUS_OBJECT_NAME_COLLISION = 0xC0000035;
inline constexpr Status STATUS_OBJECT_PATH_INVALID = 0xC0000039;
inline constexpr Status STATUS_DISK_FULL = 0xC000007F;
inline constexpr Status STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
inline constexpr Status STATUS_INTERNAL_ERROR = 0xC00000E5;
inline constexpr Status STATUS_IO_DEVICE_ERROR = 0xC0000185;

// Custom range (customer bit set) so the driver passes them through unchanged.
inline constexpr Status VAULT_STATUS_SERVICE_NOT_RUNNING = 0xE0000001;
inline constexpr Status VAULT_STATUS_LETTER_IN_USE = 0xE0000002;
inline constexpr Status VAULT_STATUS_EMPTY_PASSWORD = 0xE0000003;
inline constexpr Status VAULT_STATUS_INVALID_IMAGE = 0xE0000004;
inline constexpr Status VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE = 0xE0000005;
inline constexpr Status VAULT_STATUS_INVALID_PASSWORD_DB = 0xE0000006;
inline constexpr Status VAULT_STATUS_WRONG_PASSWORD = 0xE0000007;
inline constexpr Status VAULT_STATUS_INVALID_SIZE = 0xE0000008;

// Turns a Win32 error code from a file operation into the status a handler replies with.
constexpr Status MapWin32Error(uint32_t error) {
  switch (error) {
    case 0: return STATUS_SUCCESS;
    case 2: return STATUS_OBJECT_NAME_INVALID;
    case 3: return STATUS_OBJECT_PATH_INVALID;
    case 5: case 32: case 33: return STATUS_ACCESS_DENIED;
    case 80: case 183: return STATUS_OBJECT_NAME_COLLISION;
    case 8: case 14: return STATUS_INSUFFICIENT_RESOURCES;
    case 39: case 112: return STATUS_DISK_FULL;
    default: return STATUS_IO_DEVICE_ERROR;
  }
}

// Runs `work`, turning what it throws into a status: out of memory into
// STATUS_INSUFFICIENT_RESOURCES, anything else (a cryptographic library error) into
// STATUS_INTERNAL_ERROR. No exception leaves the service's operations.
template <typename Work>
Status Guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  } catch (...) {
    return STATUS_INTERNAL_ERROR;
  }
}

}  // namespace quillet
