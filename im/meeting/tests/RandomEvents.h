// Random meeting events from the shapes the meeting service sends, with
// random names, attributes and values mixed in: for the robustness test and
// as seeds of the fuzz target.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace meetingtest {

// Builds stanzas by joining random picks. The seed alone fixes the sequence for one build, so a
// failing seed can be replayed; the distribution and the order in which operands are evaluated are
// left to the library and the compiler, so another build may give other stanzas.
class RandomEvents {
 public:
  explicit RandomEvents(unsigned seed) : random_(seed) {}

  // One stanza as text: a presence, a message or an IQ answer.
  std::string Next() {
    const std::string from =
        Pick({"42@meeting.localhost", "43@meeting.localhost", "x@meeting.localhost",
              "-7@meeting.localhost", "meeting.localhost", "42@evil.example"}) +
        Pick({"", "/20002", "/10001", "/20002@x", "/", "/20003/r"});
    // Two of the four equally likely values lead to a presence, so about half the stanzas are
    // presences and a quarter each are messages and IQ answers.
    switch (Below(4)) {
      case 0:
      case 1:
        // One presence in four gets a second x element, so a receiver cannot count on a single
        // one.
        return "<presence from='" + from + "'" +
               Pick({"", " type='unavailable'", " type='error'"}) + ">" + X() +
               (Below(4) == 0 ? X() : "") + "</presence>";
      case 2:
        // The body with 0xC3 0x28 is malformed UTF-8: the first byte calls for a continuation byte
        // and 0x28 is none.
        return "<message from='" + from + "'" +
               Pick({"", " type='chat'", " type='groupchat'", " type='normal'", " type='error'"}) +
               ">" + Pick({"<body>hi</body>", "<body/>", "<body>\xC3\x28</body>", ""}) + X() +
               "</message>";
      default:
        return "<iq from='" + from + "' id='" + Pick({"a", "b", ""}) + "' type='" +
               Pick({"result", "error"}) + "'><query>" + Payload(2) + "</query>" +
               Pick({"", "<error code='400'><payment-required/><text><max>x</max></text></error>",
                     "<error/>"}) +
               "</iq>";
    }
  }

  // Both bounds are included, so Below(4) gives 0 to 3. n must be at least 1: for 0, n - 1 wraps
  // round to the largest unsigned value.
  unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

 private:
  // The list must not be empty, since Below needs at least 1.
  std::string Pick(const std::vector<std::string>& choices) {
    return choices[Below(choices.size())];
  }

  std::string X() {
    const std::string ns =
        Pick({"http://proto.localhost/protocol/meeting#admin",
              "http://proto.localhost/protocol/meeting#user",
              "http://proto.localhost/protocol/meeting#spokesman",
              "http://proto.localhost/protocol/meeting#owner", "meeting:x:cmd", ""});
    return "<x xmlns='" + ns + "'>" + Payload(3) + "</x>";
  }

  // Gives none to three attributes. Names and values are drawn independently, so a uid may be
  // "layout9", and the same name can come twice in one element, which XML forbids. No entry holds
  // a quote or an angle bracket, so the surrounding tag keeps its shape.
  std::string Attributes() {
    static const std::vector<std::string> names = {
        "var",   "uid",      "permission", "channelid", "vid",      "vid2", "audio",
        "video", "terminal", "newjoined",  "layout",    "content",  "to",   "allow",
        "agree", "type",     "tomid",      "action",    "username", "mid",  "jid"};
    static const std::vector<std::string> values = {"meeting#data",
                                                    "meeting#device",
                                                    "meeting#layout",
                                                    "meeting#member",
                                                    "meeting#screenshare",
                                                    "meeting#ui",
                                                    "meeting#service",
                                                    "spokesman",
                                                    "20002",
                                                    "10001",
                                                    "",
                                                    "none",
                                                    "owner",
                                                    "member",
                                                    "admin",
                                                    "0",
                                                    "1",
                                                    "4",
                                                    "7",
                                                    "-1",
                                                    "99999999999",
                                                    "opened",
                                                    "available",
                                                    "unavailable",
                                                    "yes",
                                                    "no",
                                                    "layout1",
                                                    "layout9",
                                                    "fullscreen",
                                                    "chat",
                                                    "video",
                                                    "open",
                                                    "close",
                                                    "exchange",
                                                    "occupy",
                                                    "decline",
                                                    "\xC3\x28"};
    std::string text;
    for (unsigned n = Below(4); n > 0; --n) {
      text += " " + Pick(names) + "='" + Pick(values) + "'";
    }
    return text;
  }

  // Gives none to two elements, each with attributes, perhaps nested children, and trailing text.
  // The depth goes down by one per level and 0 ends the nesting, so Payload(3) has at most four
  // levels and 2 + 4 + 8 + 16 = 30 elements; Payload(2), used in an IQ answer, has at most 14.
  std::string Payload(int depth) {
    static const std::vector<std::string> names = {
        "cmd",   "join",         "invite",  "start",     "update",  "members", "item",   "quit",
        "stop",  "notice",       "destroy", "reason",    "message", "field",   "fields", "video",
        "audio", "layoutstring", "switch",  "authorize", "approve", "apply",   "action", "option",
        "kick",  "inivte",       "probe",   "global",    "data",    "last",    "vid",    "text"};
    std::string text;
    for (unsigned n = Below(3); n > 0; --n) {
      // Kept in a variable because the closing tag must repeat the name; a second Pick would draw
      // another one.
      const std::string name = Pick(names);
      text += "<" + name + Attributes() + ">";
      if (depth > 0) text += Payload(depth - 1);
      text += Pick({"", "1, 2 ,3", "20002", "bye", "yes", "layout2"});
      text += "</" + name + ">";
    }
    return text;
  }

  // Each draw advances this state, so adding or removing one changes what follows for the same
  // seed.
  std::mt19937 random_;
};

}  // namespace meetingtest
