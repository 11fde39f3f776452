/*
 * Looks up DNS SRV records through the system resolver library and returns them sorted by
 * preference. Both query functions set up a resolver state of their own, build the query name and
 * hand over to Query, which closes the state and passes the raw reply to ParseSrvAnswer. Failures
 * are not told apart from an answer without records: each gives an empty list.
 */
#include "os/DnsSrv.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>

namespace os {
namespace {

// Largest reply we accept over UDP or TCP.
constexpr int kAnswerBufferBytes = 65536;

std::string SrvName(const std::string& service, const std::string& proto,
                    const std::string& domain) {
  return "_" + service + "._" + proto + "." + domain;
}

// Lower priority comes first, then higher weight, and the target name settles ties so the order is
// repeatable. Priority/weight pairs 10/5, 5/0 and 10/60 end up as 5/0, 10/60, 10/5.
void SortRecords(std::vector<SrvRecord>& records) {
  std::sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.target < b.target;
  });
}

// Sends the query with an initialised resolver state; closes it again.
std::vector<SrvRecord> Query(res_state state, const std::string& name) {
  std::vector<uint8_t> answer(kAnswerBufferBytes);
  int length = res_nquery(state, name.c_str(), ns_c_in, ns_t_srv, answer.data(),
                          static_cast<int>(answer.size()));
  res_nclose(state);
  // A reply that did not fit may report its full length, larger than the buffer, so the length is
  // clamped before parsing.
  if (length <= 0) return {};
  return ParseSrvAnswer(answer.data(),
                        static_cast<std::size_t>(std::min(length, kAnswerBufferBytes)));
}

}  // namespace

std::vector<SrvRecord> ParseSrvAnswer(const uint8_t* message, std::size_t length) {
  std::vector<SrvRecord> records;
  if (message == nullptr || length == 0 || length > static_cast<std::size_t>(kAnswerBufferBytes)) {
    return records;
  }
  ns_msg parsed{};
  if (ns_initparse(message, static_cast<int>(length), &parsed) != 0) return records;
  int count = ns_msg_count(parsed, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr{};
    // One malformed record voids the whole answer, while a sound record of another type, such as a
    // CNAME, is just skipped.
    if (ns_parserr(&parsed, ns_s_an, i, &rr) != 0) return {};
    if (ns_rr_type(rr) != ns_t_srv || ns_rr_class(rr) != ns_c_in) continue;
    // priority, weight, port (16 bits each), then the target name.
    if (ns_rr_rdlen(rr) < 7) return {};
    const uint8_t* rdata = ns_rr_rdata(rr);
    SrvRecord record{};
    record.priority = ns_get16(rdata);
    record.weight = ns_get16(rdata + 2);
    record.port = ns_get16(rdata + 4);
    char target[NS_MAXDNAME] = {};
    if (dn_expand(ns_msg_base(parsed), ns_msg_end(parsed), rdata + 6, target, sizeof target) < 0) {
      return {};
    }
    record.target = target;
    // "." means the service is decidedly not available at this domain.
    if (record.target.empty() || record.target == ".") continue;
    records.push_back(std::move(record));
  }
  SortRecords(records);
  return records;
}

std::vector<SrvRecord> QuerySrv(const std::string& service, const std::string& proto,
                                const std::string& domain) {
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) return {};
  return Query(&state, SrvName(service, proto, domain));
}

std::vector<SrvRecord> QuerySrvAt(const std::string& nameServerIpv4, uint16_t port,
                                  const std::string& service, const std::string& proto,
                                  const std::string& domain) {
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) return {};
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  if (inet_pton(AF_INET, nameServerIpv4.c_str(), &server.sin_addr) != 1) {
    res_nclose(&state);
    return {};
  }
  // Replaces the servers from the system configuration, so only the given one is asked: one try
  // with a timeout of 2 seconds.
  state.nsaddr_list[0] = server;
  state.nscount = 1;
  state.retry = 1;
  state.retrans = 2;
  return Query(&state, SrvName(service, proto, domain));
}

}  // namespace os
