// In-process stand-ins for the client's connection and TLS engine, and a
// recorder of connection events, for deterministic tests of the client base.
#pragma once

#include <gloox/loghandler.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/Monitor.h"
#include "xmpp/ClientBase.h"
#include "xmpp/NullConnection.h"

namespace xmpptest {

using namespace std::chrono_literals;

using Monitor = testsupport::Monitor;

// A connection without a socket: writes are recorded, "connect" succeeds at
// once, and the test plays the receive thread by calling
// client.handleReceivedData itself.
class RecordingConnection : public xmpptesting::NullConnection {
 public:
  explicit RecordingConnection(gloox::ConnectionDataHandler* handler)
      : xmpptesting::NullConnection(handler) {}

  bool send(const std::string& data) override {
    monitor.Update([&] {
      written += data;
      writes.push_back(data);
    });
    return true;
  }

  // Waits until `needle` was written; returns everything written.
  bool WaitWritten(const std::string& needle, std::chrono::milliseconds timeout = 10s) {
    return monitor.WaitFor([&] { return written.find(needle) != std::string::npos; }, timeout);
  }
  std::string Written() {
    return monitor.Read([&] { return written; });
  }

  Monitor monitor;
  std::string written;
  std::vector<std::string> writes;
};

// A TLS engine that does no cryptography: it records the pieces it is asked
// to encrypt and passes bytes through unchanged.
class RecordingTls : public gloox::TLSBase {
 public:
  explicit RecordingTls(gloox::TLSHandler* handler) : gloox::TLSBase(handler, "example.org") {}
  bool init(const std::string&, const std::string&, const gloox::StringList&) override {
    return true;
  }
  bool encrypt(const std::string& data) override {
    monitor.Update([&] { pieces.push_back(data); });
    m_handler->handleEncryptedData(this, data);
    return true;
  }
  int decrypt(const std::string& data) override {
    m_handler->handleDecryptedData(this, data);
    return static_cast<int>(data.size());
  }
  void cleanup() override {}
  bool handshake() override {
    gloox::CertInfo info{};
    m_handler->handleHandshakeResult(this, true, info);
    return true;
  }
  void setCACerts(const gloox::StringList&) override {}
  void setClientCert(const std::string&, const std::string&) override {}

  Monitor monitor;
  std::vector<std::string> pieces;
};

// Records connection events.
class Listener : public gloox::ConnectionListener {
 public:
  void onConnect() override {
    monitor.Update([&] { ++connects; });
  }
  void onDisconnect(gloox::ConnectionError reason) override {
    monitor.Update([&] { disconnects.push_back(reason); });
  }
  bool onCertificateCheck(const gloox::CertInfo&) override { return accept_certificate; }
  void onStreamEvent(int event) override {
    monitor.Update([&] { events.push_back(event); });
  }
  // The default time-outs only bound a hang: a loaded machine may take long.
  bool WaitConnected(std::chrono::milliseconds timeout = 60s) {
    return monitor.WaitFor([&] { return connects > 0; }, timeout);
  }
  bool WaitDisconnected(std::chrono::milliseconds timeout = 60s) {
    return monitor.WaitFor([&] { return !disconnects.empty(); }, timeout);
  }
  bool WaitStreamEvent(int event, std::chrono::milliseconds timeout = 60s) {
    return monitor.WaitFor(
        [&] { return std::find(events.begin(), events.end(), event) != events.end(); }, timeout);
  }
  std::vector<gloox::ConnectionError> Disconnects() {
    return monitor.Read([&] { return disconnects; });
  }

  Monitor monitor;
  int connects = 0;
  std::vector<gloox::ConnectionError> disconnects;
  std::vector<int> events;
  bool accept_certificate = true;
};

// Collects log lines of the client.
class LogCollector : public gloox::LogHandler {
 public:
  void handleLog(gloox::LogLevel level, gloox::LogArea, const std::string& message) override {
    monitor.Update([&] { lines.push_back({level, message}); });
  }
  bool Has(gloox::LogLevel level, const std::string& text) {
    return monitor.Read([&] {
      for (const auto& [l, m] : lines) {
        if (l == level && m.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  Monitor monitor;
  std::vector<std::pair<gloox::LogLevel, std::string>> lines;
};

inline const char* kStreamHeaderFromServer =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.org' "
    "version='1.0'>";

}  // namespace xmpptest
