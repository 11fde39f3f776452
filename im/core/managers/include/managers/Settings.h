// Deployment settings of the IM library's connection: how the XMPP client
// secures the link and answers the server's challenge, and the keep-alive
// timing. The main program (or a test) sets them before Run and Connect; the
// root object reads them at Run (timing) and at each Connect (the rest).
#pragma once

#include <string>
#include <vector>

namespace im {

struct ClientSettings {
  // PEM files of the certificate authorities the server certificate must
  // chain to. The login sends a password equivalent, so the link is
  // encrypted and verified unless `requireTls` is turned off.
  std::vector<std::string> caCerts;
  bool requireTls = true;
  // The connection key shared with the servers; empty keeps the client's
  // built-in default.
  std::string connectionKey;
  // "IM.PingThread": it wakes every `pingTickMs`, pings every `pingEveryTicks`
  // wakes (so first after 27 s, then every 30 s) and a ping without answer
  // within `pingTimeoutMs` disconnects.
  int pingTickMs = 3000;
  int pingEveryTicks = 10;
  int pingTimeoutMs = 60000;
  // The host of the operator's group service (the host part of every chat
  // group address); empty means "group." followed by the IM domain.
  std::string groupServiceHost;
  // The addresses of the operator's file service and system service, the
  // only senders of file notices and system notices; empty means "file." /
  // "system." followed by the IM domain.
  std::string fileServiceJid;
  std::string systemServiceJid;
  // The XMPP domain of the operator's meeting service (every meeting address
  // is "<meeting id>@" this domain); empty means "meeting." followed by the
  // IM domain. The host named in the meeting protocol's namespaces
  // ("http://<host>/protocol/meeting#owner" ...); empty means the meeting
  // service domain.
  std::string meetingServiceDomain;
  std::string meetingProtocolHost;
};

// Any thread; the settings are copied.
void SetClientSettings(const ClientSettings& settings);
ClientSettings GetClientSettings();

}  // namespace im
