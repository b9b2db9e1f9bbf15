// What crosses between the desktop program, the driver and the service: control codes, request
// codes, the framing of the driver's two sockets, and the window messages the service posts.
#pragma once

#include <cstdint>

namespace quillet {

// Control device (desktop program -> driver). Sizes are the exact input and output lengths.
inline constexpr uint32_t IOCTL_VAULT_CREATE = 0x72004;                  // in 680, out 16
inline constexpr uint32_t IOCTL_VAULT_ATTACH = 0x72008;                  // in 656, out 16
inline constexpr uint32_t IOCTL_VAULT_MOUNT = 0x7200C;                   // in 608
inline constexpr uint32_t IOCTL_VAULT_UNMOUNT = 0x72010;                 // in 2
inline constexpr uint32_t IOCTL_VAULT_FORGET = 0x72014;                  // in 80
inline constexpr uint32_t IOCTL_VAULT_LIST_METHODS = 0x72018;            // out 2368
inline constexpr uint32_t IOCTL_VAULT_SET_IDLE_TIME = 0x7201C;           // in 8, not relayed
inline constexpr uint32_t IOCTL_VAULT_CREATE_PASSWORD_DB = 0x72020;      // in 64
inline constexpr uint32_t IOCTL_VAULT_CHANGE_MASTER_PASSWORD = 0x72024;  // in 128
inline constexpr uint32_t IOCTL_VAULT_VERIFY_MASTER_PASSWORD = 0x72028;  // in 64
inline constexpr uint32_t IOCTL_VAULT_CHANGE_VAULT_PASSWORD = 0x7202C;   // in 672
// Private to the driver stand-in: re-probe and mount letter X after formatting (in: u16 letter).
inline constexpr uint32_t IOCTL_VAULT_REPROBE = 0x720F0;
// Private to the driver stand-in: unmount the file system on letter X's drive and keep its disk,
// so that it can be formatted or relabelled (in: u16 letter). Fails while the drive is in use.
inline constexpr uint32_t IOCTL_VAULT_RELEASE_DRIVE = 0x720F4;

// Communication device (service <-> driver).
inline constexpr uint32_t IOCTL_CHANNEL_GET_REQUEST = 0x72043;
inline constexpr uint32_t IOCTL_CHANNEL_COMPLETE = 0x72047;
inline constexpr uint32_t IOCTL_CHANNEL_SHUTDOWN = 0x72048;
inline constexpr uint32_t IOCTL_CHANNEL_ABORT = 0x7204C;

// Relayed request codes.
enum RequestCode : uint32_t {
  RequestCreateVault = 1,
  RequestAttachVault = 2,
  RequestMountVault = 3,
  RequestUnmountVault = 4,
  RequestForgetVault = 5,
  RequestListMethods = 6,
  RequestReadVolume = 7,
  RequestWriteVolume = 8,
  RequestCreatePasswordDb = 9,
  RequestChangeMasterPassword = 10,
  RequestVerifyMasterPassword = 11,
  RequestChangeVaultPassword = 12,
};

// The layouts of the control inputs and of the request bodies they become are in
// common/control_records.h.

// Requests 7 and 8 move whole sectors, and the image enciphers sector by sector, of this size.
inline constexpr uint32_t kSectorSize = 512;

inline constexpr uint32_t kRequestHeaderSize = 12;  // RequestId, RequestCode, BodyLength
inline constexpr uint32_t kReplyHeaderSize = 12;    // RequestId, Status, DataLength
inline constexpr uint32_t kMaxListedMethods = 16;   // 2368 bytes of MethodInfo rows

// Service -> driver packets on the communication socket start with one of these u32 kinds.
inline constexpr uint32_t kChannelPacketComplete = 1;  // then reply header + data
inline constexpr uint32_t kChannelPacketShutdown = 2;
inline constexpr uint32_t kChannelPacketAbort = 3;

// Window messages the service posts to the handle that came with a request.
inline constexpr uint32_t WM_VAULT_UNMOUNTED = 1034;       // wParam = drive letter
inline constexpr uint32_t WM_VAULT_REKEY_PROGRESS = 1035;  // wParam = percent

// Socket names under the machine root.
inline constexpr const char* kControlDevicePath = "run/CxControlDevice";
inline constexpr const char* kCommunicationDevicePath = "run/CxCommunicationDevice";

}  // namespace quillet
