// Login, registration and account-information records.
#include "im/Types.h"

namespace im {

// Only the number and the enum need a starting value; the strings start empty by themselves. A new
// field of a plain number type has to be added here.
LoginInfo::LoginInfo() : loginType(0), status(OnlineStatusUnknown) {}
LoginInfo::LoginInfo(const LoginInfo& other) = default;
LoginInfo::~LoginInfo() = default;
// Copies member by member, so a new field is included without a change here.
LoginInfo& LoginInfo::operator=(const LoginInfo& other) = default;

void LoginInfo::FillByUID(const UID& uid, const std::string& password_, const OnlineStatus& status_,
                          const std::u16string& statusText_, const std::string& resource_) {
  loginType = 0;
  userName = uid.UserName();
  password = password_;
  status = status_;
  statusText = statusText_;
  resource = resource_;
}

// Fields of the other login kinds keep what an earlier fill left in them, so loginType decides
// which of userName, email and phone applies.
void LoginInfo::FillByEmail(const std::string& email_, const std::string& password_,
                            const OnlineStatus& status_, const std::u16string& statusText_,
                            std::string resource_) {
  loginType = 1;
  email = email_;
  password = password_;
  status = status_;
  statusText = statusText_;
  resource = std::move(resource_);
}

void LoginInfo::FillByPhone(const std::string& phone_, const std::string& password_,
                            const OnlineStatus& status_, const std::u16string& statusText_,
                            std::string resource_) {
  loginType = 2;
  phone = phone_;
  password = password_;
  status = status_;
  statusText = statusText_;
  resource = std::move(resource_);
}

// -1 means that neither fill has run yet, as they set 0 or 1.
RegInfo::RegInfo() : regType(-1) {}
RegInfo::RegInfo(const RegInfo& other) = default;
RegInfo::~RegInfo() = default;
RegInfo& RegInfo::operator=(const RegInfo& other) = default;

// The numbering differs from LoginInfo: here phone is 0 and email 1, there email is 1 and phone 2.
void RegInfo::FillByPhone(const std::string& countryCode_, const std::string& phone_,
                          const std::string& password_, const std::u16string& nickName_) {
  regType = 0;
  countryCode = countryCode_;
  phone = phone_;
  password = password_;
  nickName = nickName_;
}

void RegInfo::FillByEmail(const std::string& email_, const std::string& password_,
                          const std::u16string& nickName_) {
  regType = 1;
  email = email_;
  password = password_;
  nickName = nickName_;
}

AccountInfo::AccountInfo() : role(2), vipExpire(0), maxMeetingUser(0), maxFreeMeetingUser(0) {}
AccountInfo& AccountInfo::operator=(const AccountInfo& other) = default;

}  // namespace im
