/*
 * Runs an OpenSSL client session whose encrypted bytes pass through a custom BIO that calls the
 * platform socket's non-blocking Send and Receive. Start sets TLS 1.2 as the minimum, verifies the
 * peer against the system store plus an optional extra CA file, checks the host name, then drives
 * SSL_connect. Whenever OpenSSL needs to read or write, Wait blocks on the socket in that
 * direction within the time-out and the call is retried. Send and Receive use the same loop.
 */
#include "desktop/net/tls_connection.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdlib>

namespace quillet {

using platform::SocketResult;
using platform::TcpSocket;

namespace {

// The session's bytes travel through the platform socket, not a descriptor OpenSSL owns: a BIO
// whose reads and writes are the socket's own non-blocking receive and send.
int BioWrite(BIO* bio, const char* data, int length) {
  // The BIO's data is the socket pointer that Start attached. Retry flags are cleared first so
  // only this call's outcome sets them.
  const auto* socket = static_cast<const TcpSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  size_t sent = 0;
  std::string error;
  if (socket->Send({reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length)}, &sent, &error) !=
      SocketResult::Ok) {
    return -1;
  }
  // Zero bytes taken means the socket would block, so OpenSSL sees a retryable write and Wait then
  // waits for writability.
  if (sent == 0) {
    BIO_set_retry_write(bio);
    return -1;
  }
  return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* data, int length) {
  const auto* socket = static_cast<const TcpSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  size_t received = 0;
  std::string error;
  switch (socket->Receive({reinterpret_cast<uint8_t*>(data), static_cast<size_t>(length)}, &received, &error)) {
    case SocketResult::Ok:
      // An empty read likewise becomes a retryable read, while Closed returns 0, which OpenSSL
      // takes as end of stream.
      if (received > 0) return static_cast<int>(received);
      BIO_set_retry_read(bio);
      return -1;
    case SocketResult::Closed:
      return 0;
    default:
      return -1;
  }
}

// Flush succeeds with nothing to do, since writes go straight to the socket; every other control
// request answers 0.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketBioMethod() {
  // The method table is built once, on first use, and shared by every session.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillet socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

// The first queued OpenSSL error as text, and the queue emptied.
std::string TakeOpenSslError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

struct TlsSession::State {
  const TcpSocket* socket = nullptr;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  ~State() {
    // The SSL object is freed before its context; SSL_free also frees the BIO handed over by
    // SSL_set_bio.
    if (ssl != nullptr) SSL_free(ssl);
    if (context != nullptr) SSL_CTX_free(context);
  }
};

TlsSession::TlsSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsSession::~TlsSession() {
  // A polite close_notify, sent only if the socket takes it at once.
  if (state_ && state_->ssl != nullptr) SSL_shutdown(state_->ssl);
  ERR_clear_error();
}

// Maps the failure to a socket wait. WANT_READ or WANT_WRITE waits for that direction and returns
// Ok so the caller retries. A clean close_notify becomes Closed. Anything else becomes Failed,
// with the first queued OpenSSL error as text.
SocketResult TlsSession::Wait(int result, std::chrono::milliseconds timeout, std::string* error) {
  switch (SSL_get_error(state_->ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return state_->socket->WaitReadable(timeout, error);
    case SSL_ERROR_WANT_WRITE:
      return state_->socket->WaitWritable(timeout, error);
    case SSL_ERROR_ZERO_RETURN:
      *error = "The server closed the encrypted session";
      return SocketResult::Closed;
    default:
      *error = TakeOpenSslError("The encrypted connection failed");
      return SocketResult::Failed;
  }
}

std::unique_ptr<TlsSession> TlsSession::Start(const TcpSocket& socket, const std::string& host,
                                              std::chrono::milliseconds timeout, std::string* error) {
  ERR_clear_error();
  auto state = std::make_unique<State>();
  state->socket = &socket;
  state->context = SSL_CTX_new(TLS_client_method());
  if (state->context == nullptr) {
    *error = TakeOpenSslError("TLS is not available");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(state->context, TLS1_2_VERSION);
  // A peer that closes without close_notify ends the session; a reply cut short is caught by
  // the protocol above.
  SSL_CTX_set_options(state->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(state->context, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(state->context) != 1) {
    *error = TakeOpenSslError("The system's certificate store could not be read");
    return nullptr;
  }
  if (const char* extra = std::getenv(kExtraCaFileVariable); extra != nullptr && *extra != '\0') {
    if (SSL_CTX_load_verify_locations(state->context, extra, nullptr) != 1) {
      *error = std::string("The CA file named by ") + kExtraCaFileVariable + " could not be read";
      ERR_clear_error();
      return nullptr;
    }
  }
  state->ssl = SSL_new(state->context);
  // The BIO is made only if SSL_new succeeded. Either failure takes this path, and State frees
  // whatever was made.
  BIO* bio = state->ssl != nullptr ? BIO_new(SocketBioMethod()) : nullptr;
  if (bio == nullptr) {
    *error = TakeOpenSslError("TLS is not available");
    return nullptr;
  }
  BIO_set_data(bio, const_cast<TcpSocket*>(&socket));
  SSL_set_bio(state->ssl, bio, bio);
  // The certificate must name the server as the user wrote it, a host name or an address.
  SSL_set_hostflags(state->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // From here the handshake checks the certificate against host. A name OpenSSL cannot take fails
  // the start.
  if (SSL_set1_host(state->ssl, host.c_str()) != 1) {
    *error = "The server name cannot be checked against a certificate";
    ERR_clear_error();
    return nullptr;
  }
  SSL_set_tlsext_host_name(state->ssl, host.c_str());

  // The session exists before the handshake so its member Wait can be used while the handshake
  // runs.
  std::unique_ptr<TlsSession> session(new TlsSession(std::move(state)));
  for (;;) {
    const int result = SSL_connect(session->state_->ssl);
    if (result == 1) return session;
    // After each unfinished step, any verify result other than X509_V_OK means the chain or the
    // name was rejected. OpenSSL's reason text is then reported.
    const long verified = SSL_get_verify_result(session->state_->ssl);
    if (verified != X509_V_OK) {
      *error = std::string("The server's certificate is not trusted: ") + X509_verify_cert_error_string(verified);
      ERR_clear_error();
      // The comma expression frees the SSL object and nulls the pointer, so the destructors
      // neither send close_notify nor free it twice.
      session->state_->ssl = (SSL_free(session->state_->ssl), nullptr);
      return nullptr;
    }
    const SocketResult waited = session->Wait(result, timeout, error);
    if (waited != SocketResult::Ok) {
      // Time-out and close get handshake-specific texts; a failure keeps the OpenSSL text Wait
      // set.
      if (waited == SocketResult::TimedOut) *error = "The encrypted session was not set up in time";
      if (waited == SocketResult::Closed) *error = "The server closed the connection during the TLS handshake";
      session->state_->ssl = (SSL_free(session->state_->ssl), nullptr);
      return nullptr;
    }
  }
}

SocketResult TlsSession::Send(std::span<const uint8_t> data, std::chrono::milliseconds timeout,
                              std::string* error) {
  size_t done = 0;
  while (done < data.size()) {
    size_t written = 0;
    const int result = SSL_write_ex(state_->ssl, data.data() + done, data.size() - done, &written);
    if (result == 1) {
      done += written;
      continue;
    }
    const SocketResult waited = Wait(result, timeout, error);
    // A close_notify during sending counts as failure, since not all data went out.
    if (waited == SocketResult::Closed) return SocketResult::Failed;
    if (waited != SocketResult::Ok) return waited;
  }
  return SocketResult::Ok;
}

SocketResult TlsSession::Receive(std::span<uint8_t> buffer, size_t* received, std::chrono::milliseconds timeout,
                                 std::string* error) {
  *received = 0;
  for (;;) {
    const int result = SSL_read_ex(state_->ssl, buffer.data(), buffer.size(), received);
    if (result == 1) return SocketResult::Ok;
    const int reason = SSL_get_error(state_->ssl, result);
    // A peer that drops the TCP connection without close_notify has still ended the session.
    if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return SocketResult::Closed;
    const SocketResult waited = Wait(result, timeout, error);
    // After a successful wait the read is tried again, so one Receive may wait several times, each
    // for up to the time-out.
    if (waited != SocketResult::Ok) return waited;
  }
}

}  // namespace quillet
