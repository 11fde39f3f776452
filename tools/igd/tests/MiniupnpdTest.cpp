// A UPnP port against a real gateway: Debian's miniupnpd in a network
// namespace of the test's own ("gw"), reached over a veth link from a second
// one ("lan") where upnp-map runs. The gateway's external address is a
// public one that is only reported, never contacted: the test checks the
// candidate's value and sends nothing to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

constexpr const char* kExternalIp = "81.2.69.160";

// The two namespaces and their links, removed with the object.
class GatewayNamespaces {
 public:
  GatewayNamespaces()
      : lan_("qvlan" + std::to_string(getpid())), gw_("qvgw" + std::to_string(getpid())) {}
  ~GatewayNamespaces() {
    for (const std::string& name : made_) testsupport::RunProgram({"ip", "netns", "del", name});
  }
  // Empty on success, else what failed.
  std::string Make(const std::filesystem::path& nft_file) {
    for (const std::string& name : {lan_, gw_}) {
      if (auto r = testsupport::RunProgram({"ip", "netns", "add", name}); r.exit_code != 0)
        return r.output;
      made_.push_back(name);
    }
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "-n", lan_, "link", "add", "qvl0", "type", "veth", "peer", "name", "qvg0", "netns",
         gw_},
        {"ip", "-n", lan_, "addr", "add", "192.168.77.2/24", "dev", "qvl0"},
        {"ip", "-n", lan_, "link", "set", "qvl0", "up"},
        {"ip", "-n", lan_, "link", "set", "lo", "up"},
        {"ip", "-n", lan_, "route", "add", "default", "via", "192.168.77.1"},
        {"ip", "-n", gw_, "addr", "add", "192.168.77.1/24", "dev", "qvg0"},
        {"ip", "-n", gw_, "link", "set", "qvg0", "up"},
        {"ip", "-n", gw_, "link", "set", "lo", "up"},
        {"ip", "-n", gw_, "link", "add", "qve0", "type", "veth", "peer", "name", "qve1"},
        {"ip", "-n", gw_, "addr", "add", "100.80.0.2/24", "dev", "qve0"},
        {"ip", "-n", gw_, "link", "set", "qve0", "up"},
        {"ip", "-n", gw_, "link", "set", "qve1", "up"},
        {"ip", "-n", gw_, "route", "add", "default", "via", "100.80.0.1"},
        {"ip", "netns", "exec", gw_, "nft", "-f", nft_file.string()},
    };
    for (const auto& step : steps) {
      if (auto r = testsupport::RunProgram(step); r.exit_code != 0)
        return step[0] + " " + step[3] + ": " + r.output;
    }
    return {};
  }
  const std::string& lan() const { return lan_; }
  const std::string& gw() const { return gw_; }

 private:
  std::string lan_, gw_;
  std::vector<std::string> made_;
};

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Miniupnpd, AUpnpPortMapsItsSocketAndRemovesTheMappingAsItGoes) {
  // The test is registered only where these hold (tools/igd/tests/CMakeLists.txt):
  // a run that gets here without them has lost its gateway.
  ASSERT_EQ(geteuid(), 0u) << "network namespaces need root";
  ASSERT_EQ(
      testsupport::RunProgram({"sh", "-c", "command -v miniupnpd && command -v nft"}).exit_code, 0)
      << "miniupnpd or nft missing (scripts/install-deps)";
  testsupport::TempDir dir;
  {
    std::ofstream nft(dir.path() / "nft.conf");
    nft << "table inet filter {\n chain miniupnpd {}\n chain prerouting_miniupnpd {}\n"
           " chain postrouting_miniupnpd {}\n}\n";
    std::ofstream conf(dir.path() / "miniupnpd.conf");
    conf << "ext_ifname=qve0\next_ip=" << kExternalIp
         << "\nlistening_ip=qvg0\nhttp_port=5431\nenable_upnp=yes\nenable_natpmp=no\n"
            "secure_mode=yes\nuuid=3ded5dcc-0d5f-4c2a-9f6b-2b4e6c1f0a11\n"
            "force_igd_desc_v1=yes\nupnp_table_name=filter\nupnp_nat_table_name=filter\n"
            "upnp_forward_chain=miniupnpd\nupnp_nat_chain=prerouting_miniupnpd\n"
            "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
            "allow 1024-65535 192.168.77.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
  }
  GatewayNamespaces spaces;
  const std::string failed = spaces.Make(dir.path() / "nft.conf");
  ASSERT_EQ(failed, "") << "cannot make the namespaces here";

  testsupport::ProcessGuard::Options options;
  options.stdout_file = dir.path() / "miniupnpd.log";
  options.stderr_file = dir.path() / "miniupnpd.log";
  testsupport::ProcessGuard gateway(
      {"ip", "netns", "exec", spaces.gw(), "miniupnpd", "-f",
       (dir.path() / "miniupnpd.conf").string(), "-d", "-P", (dir.path() / "pid").string()},
      options);
  // Discovery asks again every 3 s, so a gateway still starting is found.
  const testsupport::RunResult run = testsupport::RunProgram(
      {"ip", "netns", "exec", spaces.lan(), QUORVANE_UPNP_MAP, "192.168.77.2:40000"}, {},
      std::chrono::seconds(120));
  gateway.Stop();
  const std::string log = Read(dir.path() / "miniupnpd.log");
  ASSERT_EQ(run.exit_code, 0) << run.output << "\ngateway:\n" << log;
  EXPECT_NE(run.output.find("result 0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("candidate " + std::string(kExternalIp) + ":40000\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("mapped-for 192.168.77.2\n"), std::string::npos) << run.output;
  // Looked up after the port went: 0x80040211 with NoSuchEntryInArray.
  EXPECT_NE(run.output.find("after-removal -2147220975 714\n"), std::string::npos)
      << run.output << "\ngateway:\n"
      << log;
  EXPECT_NE(log.find("|QV UPNP 1.0.0.0|UDP|40000|"), std::string::npos) << log;
}

}  // namespace
