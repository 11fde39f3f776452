// The media relay of the hall stand-in spoken to with raw datagrams: which
// member a record reaches, and which logins the hall admits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HallMember.h"
#include "hall/ConferenceHall.h"
#include "hall/ControlServer.h"

namespace hall {
namespace {

using test::Member;
using test::Payload;

// Voice and video of one member log in to one hall server with the same
// channel, each from its own socket: each hears only its own medium.
TEST(ConferenceHallTest, VoiceAndVideoOfOneMemberAreSeparateMembers) {
  ConferenceHall::Options options;
  options.hall_session_id = 7001;
  options.more_session_ids = {7003};
  ConferenceHall hall(options);
  const uint16_t port = hall.rtp_port(0);
  Member a_voice(port), a_video(port), b_voice(port), b_video(port);
  ASSERT_TRUE(a_voice.LoginAndWait(7001, 11, "hall-secret"));
  ASSERT_TRUE(a_video.LoginAndWait(7003, 11, "hall-secret"));
  ASSERT_TRUE(b_voice.LoginAndWait(7001, 12, "hall-secret"));
  ASSERT_TRUE(b_video.LoginAndWait(7003, 12, "hall-secret"));

  a_voice.Send(ConferenceHall::MediaRecord(11, "voice 1"));
  a_video.Send(ConferenceHall::MediaRecord(11, "video 1"));
  a_voice.Send(ConferenceHall::MediaRecord(11, "voice 2"));
  b_video.Send(ConferenceHall::MediaRecord(12, "video back"));
  // Each socket's records arrive in the order the hall relayed them.
  EXPECT_EQ(Payload(b_voice.Receive()), "voice 1");
  EXPECT_EQ(Payload(b_voice.Receive()), "voice 2");
  EXPECT_EQ(Payload(b_video.Receive()), "video 1");
  EXPECT_EQ(Payload(a_video.Receive()), "video back");

  // An addressed record stays in the sender's session too.
  std::string addressed = ConferenceHall::ShortRecord(test::kAddressedMedia, 0, 12);
  const uint16_t to = 11;
  addressed.append(reinterpret_cast<const char*>(&to), 2);
  addressed += "to a's voice";
  b_voice.Send(addressed);
  b_voice.Send(ConferenceHall::MediaRecord(12, "voice 3"));
  b_video.Send(ConferenceHall::MediaRecord(12, "video 2"));
  EXPECT_EQ(a_voice.Receive().substr(12), "to a's voice");
  EXPECT_EQ(Payload(a_voice.Receive()), "voice 3");
  EXPECT_EQ(Payload(a_video.Receive()), "video 2");
  EXPECT_NE(hall.member_port(0, 11, ConferenceHall::Medium::kRtp, 7001), 0);
  EXPECT_NE(hall.member_port(0, 11, ConferenceHall::Medium::kRtp, 7001),
            hall.member_port(0, 11, ConferenceHall::Medium::kRtp, 7003));
}

// A hall that keeps nothing of what it receives (for long runs) still
// relays and counts every record.
TEST(ConferenceHallTest, AHallThatKeepsNothingStillRelaysAndCounts) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "counted only");
    ConferenceHall::Options options;
    options.keep_received = keep;
    ConferenceHall hall(options);
    Member a(hall.rtp_port(0)), b(hall.rtp_port(0));
    ASSERT_TRUE(a.LoginAndWait(7001, 11, "hall-secret"));
    ASSERT_TRUE(b.LoginAndWait(7001, 12, "hall-secret"));
    for (int i = 0; i < 3; ++i)
      a.Send(ConferenceHall::MediaRecord(11, "voice " + std::to_string(i)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Payload(b.Receive()), "voice " + std::to_string(i));
    // Two logins and three records; the last record was relayed, so all
    // five were counted by now.
    EXPECT_EQ(hall.received_count(), 5);
    EXPECT_EQ(hall.received().size(), keep ? 5u : 0u);
  }
}

// The meeting service admits members through the control socket with the
// meeting's pass; members it never named log in with the hall's password.
TEST(ConferenceHallTest, LoginsFollowWhatTheMeetingServiceAdmitted) {
  ConferenceHall::Options options;
  options.more_session_ids = {7003};
  ConferenceHall hall(options);
  ControlServer control(&hall, nullptr, nullptr);
  ASSERT_EQ(control.Execute("admit 7001 21 5f4dcc3b5aa765d61d8327deb882cf99"), "ok");
  ASSERT_EQ(control.Execute("admit 7003 21 5f4dcc3b5aa765d61d8327deb882cf99"), "ok");
  ASSERT_EQ(control.Execute("admit 7001 22"), "ok");  // an open meeting: no pass
  EXPECT_EQ(control.Execute("admit 7001 0 x"), "error admit <session> <channel> [pass]");
  EXPECT_EQ(control.Execute("admit seven 1"), "error admit <session> <channel> [pass]");
  struct Case {
    uint32_t session;
    uint16_t channel;
    const char* pass;
    bool admitted;
  };
  const Case cases[] = {
      {7001, 21, "5f4dcc3b5aa765d61d8327deb882cf99", true},
      {7003, 21, "5f4dcc3b5aa765d61d8327deb882cf99", true},
      {7001, 21, "hall-secret", false},  // admitted members need the meeting's pass
      {7001, 22, "", true},
      {7001, 22, "hall-secret", false},
      {7001, 23, "hall-secret", true},  // never admitted: the hall's password
      {7001, 23, "", false},
      {7002, 24, "hall-secret", false},  // a session the hall does not carry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.session) + "/" + std::to_string(c.channel) + "/" + c.pass);
    Member member(hall.rtp_port(0));
    member.Login(c.session, c.channel, c.pass);
    // A login the hall surely validates follows: whether the case's answer
    // came first tells whether it was admitted.
    member.Login(7001, 999, "hall-secret");
    const std::string first = member.Receive();
    EXPECT_EQ(Member::IsValidation(first, c.channel), c.admitted);
    EXPECT_TRUE(Member::IsValidation(c.admitted ? member.Receive() : first, 999));
  }
}

}  // namespace
}  // namespace hall
