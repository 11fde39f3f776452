// The result codes of the IM library's core managers (root object,
// connection, account and roster managers). Every operation returns one of
// them; im::ErrorHelper turns any code into a display text. The numbers are
// part of the library's interface: the main program compares against them.
#pragma once

namespace im {

inline constexpr int kResultSuccess = 0;
// A failure without a more precise code.
inline constexpr int kResultFailed = -1;

// The library's states.
inline constexpr int kResultConnectFailed = 2;      // Connect: the link could not be opened
inline constexpr int kResultInitFailed = 3;         // Run: a manager failed to initialise
inline constexpr int kResultTimeout = 4;            // no answer or outcome within the caller's ms
inline constexpr int kResultCreateFailed = 5;       // Run: a manager cannot be created
inline constexpr int kResultInvalidArgument = 7;    // empty or invalid argument
inline constexpr int kResultAlreadyRunning = 8;     // Run while running
inline constexpr int kResultNotRunning = 9;         // the library is not running
inline constexpr int kResultNotConnected = 10;      // no link to the XMPP server
inline constexpr int kResultUnmatchedRelease = 12;  // Release without a matching get
// AddCallBack of a registered callback, RemoveCallBack of an unknown one.
inline constexpr int kResultCallbackRegistration = 13;

// The smaller services (files, file sharing, user information, settings).
inline constexpr int kResultFileUnreadable = 6;         // a shared file cannot be opened
inline constexpr int kResultShareBusy = 11;             // the share is in use
inline constexpr int kResultUnknownShare = 12;          // no share with that id or path
inline constexpr int kResultHandlerRegistered = 14;     // AddHandler of a registered handler
inline constexpr int kResultHandlerNotRegistered = 15;  // RemoveHandler of an unknown one
inline constexpr int kResultUserInfoFailed = 20;        // the user information request failed
inline constexpr int kResultSettingAbsent = 29;         // the answer lacks the setting

// Login.
inline constexpr int kResultLoginRefused = 16;  // refused for another reason
inline constexpr int kResultNotLoggedIn = 17;
inline constexpr int kResultAlreadyLoggedIn = 18;
inline constexpr int kResultVCardUnavailable = 19;  // own vCard missing or its request failed
inline constexpr int kResultLoginConflict = 24;
inline constexpr int kResultLoginNotAcceptable = 25;
inline constexpr int kResultLoginNotAuthorized = 26;

// Phone binding.
inline constexpr int kResultBindCodeMismatched = 27;
inline constexpr int kResultBindCodeExpired = 28;
inline constexpr int kResultBindOtherStatus = 30;

// An XMPP stanza error: kResultStanzaErrorFirst plus the condition's number
// in the XMPP library's order (undefined-condition is the first).
inline constexpr int kResultStanzaErrorFirst = 31;
inline constexpr int kResultStanzaErrorLast = 53;
// The server ended the stream with policy-violation while connecting.
inline constexpr int kResultPolicyViolation = 54;

// Contact manager.
inline constexpr int kResultNoAvatarServer = 3;     // no avatar server address is known
inline constexpr int kResultAvatarDuplicate = 14;   // avatar callback or download already there
inline constexpr int kResultAvatarUploadBusy = 15;  // avatar callback unknown; upload running
inline constexpr int kResultRosterRefused = 21;     // own account, not in the roster, no such group
inline constexpr int kResultNoItems = 29;           // the answer carried no items
inline constexpr int kResultAvatarTransferFailed = 32;  // an avatar transfer could not start

// Registration and verification.
inline constexpr int kResultRegistrationNotRunning = 501;
inline constexpr int kResultRegistrationNotConnected = 502;
inline constexpr int kResultRegistrationTimeout = 503;
inline constexpr int kResultRegistrationNotAcceptable = 505;  // also bad request
inline constexpr int kResultRegistrationConflict = 506;
inline constexpr int kResultRegistrationNotAuthorized = 507;
inline constexpr int kResultRegistrationNotAllowed = 508;
inline constexpr int kResultRegistrationUnexpectedRequest = 509;
inline constexpr int kResultVerifyCodeExpired = 510;
inline constexpr int kResultVerifyCodeConflict = 511;
inline constexpr int kResultVerifyFailed = 513;

}  // namespace im
