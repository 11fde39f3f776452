/*
 * Runs sample addresses through GroupIdOfJid and ResourceOfGroupJid and through gloox::JID, and
 * requires the same group id and resource from both. The expected values are computed by gloox, so
 * a new sample needs no result written beside it.
 */
#include <gloox/jid.h>
#include <gtest/gtest.h>

#include <string>

#include "GroupProtocol.h"

namespace {

using im::groupproto::GroupIdOfJid;
using im::groupproto::ResourceOfGroupJid;

// The shortcut for plain addresses must read every address exactly as the
// full normalisation does.
TEST(GroupAddress, ReadsEveryAddressAsTheFullNormalisationDoes) {
  // One byte more than the 1023 that XMPP allows for one part of an address, used below once as
  // the user name and once as the resource.
  const std::string longPart(1024, '7');
  const std::string cases[] = {
      "12@group.localhost",
      "12@group.localhost/34",
      "0012@group.localhost/pc mobile",
      "-12@group.localhost",
      "12@Group.Localhost/34",
      "１２@group.localhost/34",  // full-width digits
      "12a@group.localhost",
      "abc@group.localhost/12",
      "group.localhost/12@x",
      "12@",
      "@group.localhost",
      "12@group.localhost/",
      "12@.group/1",
      "12@group./1",
      "12@group localhost/1",
      "12@group.localhost/\x01",
      "12@group.localhost/r\xC3\xA9sum\xC3\xA9",
      "12@group.localhost/a/b",
      "",
      longPart + "@group.localhost/1",
      "12@group.localhost/" + longPart,
  };
  for (const std::string& jid : cases) {
    const gloox::JID full(jid);
    im::GID expected;
    expected.SetID(full.username());
    EXPECT_EQ(GroupIdOfJid(jid), expected) << jid;
    EXPECT_EQ(ResourceOfGroupJid(jid), full.resource()) << jid;
  }
}

}  // namespace
