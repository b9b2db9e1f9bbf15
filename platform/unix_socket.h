// Unix-domain sockets: the driver stand-in's control and communication devices and their clients.
// Stream sockets carry byte streams; sequenced-packet sockets keep message boundaries, so one send
// is one packet and one receive takes one whole packet.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "common/user_identity.h"
#include "platform/error.h"

namespace quillet::platform {

enum class SocketKind { Stream, SeqPacket };

// The identity of the process at the other end, as the kernel recorded it when it connected
// (SO_PEERCRED, SO_PEERGROUPS): what that process became later, for instance by running a
// set-user-id program, does not change it.
struct PeerIdentity {
  pid_t pid = 0;
  UserIdentity user;
};

// A wake-up that any thread can raise to end a wait of Accept (an eventfd).
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  void Raise();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// One socket. Every call returns a Win32 error code (0 on success).
class UnixSocket {
 public:
  UnixSocket() = default;
  ~UnixSocket();
  UnixSocket(UnixSocket&& other) noexcept;
  UnixSocket& operator=(UnixSocket&& other) noexcept;
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;

  // Binds a listening socket at `path` with the given permission bits. A file already at the path
  // is replaced only when no one answers on it (a leftover of a process that died); a live
  // listener there yields ERROR_ALREADY_EXISTS.
  static uint32_t Listen(const std::string& path, SocketKind kind, uint32_t mode, UnixSocket* out);
  static uint32_t Connect(const std::string& path, SocketKind kind, UnixSocket* out);
  // Two connected sockets, for tests and in-process peers.
  static uint32_t Pair(SocketKind kind, UnixSocket* first, UnixSocket* second);

  // Waits for the next connection; ERROR_OPERATION_ABORTED once `stop` is raised.
  uint32_t Accept(UnixSocket* out, const StopSignal& stop) const;

  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  uint32_t PeerCredentials(PeerIdentity* peer) const;
  // Bounds every later blocking receive (0 = wait for ever); ReceiveAll then gives ERROR_TIMEOUT.
  uint32_t SetReceiveTimeout(uint32_t milliseconds) const;
  // Room for packets of this size: as root beyond the system limit, else up to it.
  uint32_t SetSendBufferSize(size_t bytes) const;
  // The send buffer of the socket at the other end, which bounds the packets the peer can send
  // (as the kernel's socket diagnostics report it). Win32 error code.
  uint32_t PeerSendBufferSize(size_t* bytes) const;
  // Ends this side's sending: the peer's next receive sees the end of the stream.
  void ShutdownWrite() const;
  // Ends both directions, waking a thread blocked in a receive on this socket.
  void ShutdownBoth() const;

  // Stream: sends or receives all of the bytes. ReceiveAll yields ERROR_HANDLE_EOF when the peer
  // closed before the first byte, ERROR_BAD_LENGTH when it closed in the middle.
  uint32_t SendAll(std::span<const uint8_t> data) const;
  uint32_t ReceiveAll(std::span<uint8_t> data) const;

  // Packet: the parts are gathered into one packet.
  uint32_t SendPacket(std::initializer_list<std::span<const uint8_t>> parts) const;
  // Waits for the next packet and gives its full size without taking it; ERROR_HANDLE_EOF when
  // the peer has closed.
  uint32_t PeekPacketSize(size_t* size) const;
  // Takes the next packet into the buffer; `*size` is the packet's full size, which exceeds the
  // buffer when the packet was cut short.
  uint32_t ReceivePacket(std::span<uint8_t> buffer, size_t* size) const;

 private:
  explicit UnixSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace quillet::platform
