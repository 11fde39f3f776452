// The XMPP vocabulary of the operator's extensions and the two deployment
// settings it depends on: the IM domain (the XMPP domain of the operator's
// service) and the protocol domain (the domain inside the meeting and relay
// namespaces). Client and servers must agree on both.
//
// The settings are read on many threads; set them before the library starts
// (the main program's configuration or a test does so).
#pragma once

#include <string>

namespace im::protocol {

// Built-in values, used until a setting replaces them.
inline constexpr char kDefaultImDomain[] = "quorvane.local";
inline constexpr char kDefaultProtocolDomain[] = "quorvane.local";

std::string ImDomain();
void SetImDomain(const std::string& domain);
std::string ProtocolDomain();
void SetProtocolDomain(const std::string& domain);

// "group." and "meeting." followed by the IM domain.
std::string GroupServiceHost();
std::string MeetingServiceHost();

// "http://" + protocol domain + "/protocol/meeting" + fragment, the fragment
// being one of kMeetingOwner, kMeetingAdmin, kMeetingUser, kMeetingSpokesman.
std::string MeetingNamespace(const char* fragment);
// "http://" + protocol domain + "/protocol/client/relayer#info".
std::string RelayerNamespace();

// Stream-initiation profiles of calls and discussion groups.
inline constexpr char kProfilePrefix[] = "http://jabber.org/protocol/si/profile/";
inline constexpr char kProfileVoiceSession[] = "http://jabber.org/protocol/si/profile/VoiceSession";
inline constexpr char kProfileVideoSession[] = "http://jabber.org/protocol/si/profile/VideoSession";
inline constexpr char kProfileDGVoiceSession[] =
    "http://jabber.org/protocol/si/profile/DGVoiceSession";
inline constexpr char kProfileDGWhiteBoard[] = "http://jabber.org/protocol/si/profile/DGWhiteBoard";
inline constexpr char kProfileFreeMeeting[] = "http://jabber.org/protocol/si/profile/FreeMeeting";

// The operator's IQ and feature namespaces.
inline constexpr char kNsAccount[] = "quorvane:iq:account";
inline constexpr char kNsContact[] = "quorvane:iq:contact";
inline constexpr char kNsAvatar[] = "quorvane:iq:avatar";
inline constexpr char kNsFile[] = "quorvane:iq:file";
inline constexpr char kNsFileShare[] = "quorvane:iq:fileshare";
inline constexpr char kNsAppProperty[] = "quorvane:iq:appproperty";
inline constexpr char kNsUserSetting[] = "quorvane:iq:usersetting";
inline constexpr char kNsDiscussGroup[] = "quorvane:iq:discussgroup";
inline constexpr char kFeatureClient[] = "quorvane:client";

// Chat groups.
inline constexpr char kGroupServicePrefix[] = "group.";
inline constexpr char kNsGroupOwner[] = "http://jabber.org/protocol/group#owner";
inline constexpr char kNsGroupAdmin[] = "http://jabber.org/protocol/group#admin";
inline constexpr char kNsGroupUser[] = "http://jabber.org/protocol/group#user";
inline constexpr char kNsGroupConfig[] = "http://jabber.org/protocol/group#groupconfig";
inline constexpr char kNsGroupRegister[] = "http://jabber.org/protocol/group#register";
inline constexpr char kGroupDataForm[] = "group:x:data";
inline constexpr char kNsGroupIqRegister[] = "group:iq:register";
inline constexpr char kNsDiscoItems[] = "http://jabber.org/protocol/disco#items";
inline constexpr char kNsDiscoInfo[] = "http://jabber.org/protocol/disco#info";
inline constexpr char kNsOffline[] = "http://jabber.org/protocol/offline";

// Meetings.
inline constexpr char kMeetingServicePrefix[] = "meeting.";
inline constexpr char kMeetingNamespaceBase[] = "/protocol/meeting";
inline constexpr char kMeetingOwner[] = "#owner";
inline constexpr char kMeetingAdmin[] = "#admin";
inline constexpr char kMeetingUser[] = "#user";
inline constexpr char kMeetingSpokesman[] = "#spokesman";
inline constexpr char kMeetingDataForm[] = "meeting:x:data";
inline constexpr char kMeetingCommandForm[] = "meeting:x:cmd";
inline constexpr char kNsMeetingLayout[] = "meeting#layout";
inline constexpr char kNsMeetingDevice[] = "meeting#device";
inline constexpr char kNsMeetingScreenShare[] = "meeting#screenshare";
inline constexpr char kNsMeetingUi[] = "meeting#ui";
inline constexpr char kNsMeetingMember[] = "meeting#member";
inline constexpr char kNsMeetingData[] = "meeting#data";
inline constexpr char kNsMeetingService[] = "meeting#service";
inline constexpr char kAttrVid[] = "vid";
inline constexpr char kAttrVid2[] = "vid2";

// Relay registration.
inline constexpr char kRelayerNamespaceBase[] = "/protocol/client/relayer#info";

// User settings.
inline constexpr char kSettingPushMessage[] = "pushmessage";
inline constexpr char kSettingMsgSoundRemind[] = "msgsoundremind";
inline constexpr char kSettingUiSound[] = "uixsound";

// Contacts: the name of the default roster group ("我的好友").
inline constexpr char16_t kDefaultRosterGroup[] = u"\u6211\u7684\u597D\u53CB";

// Logging: the layout of every log line.
inline constexpr char kLogPattern[] = "%D{%Y-%m-%d %H:%M:%S.%q}|%-6i|%-6T|%-5p|%-20c|%m%n";

}  // namespace im::protocol
