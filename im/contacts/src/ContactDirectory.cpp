// Contact search and phone-book matching.
#include "ContactManagerImpl.h"
#include "im/ResultCodes.h"
#include "imcore/Protocol.h"

namespace im::contacts {

// Makes the asynchronous search a blocking call: it resets the shared result, sends the query and
// waits until handleSearchResult or handleSearchError moves search_state_ away from 1. Pages count
// from 1; a page size or index below that gives an empty list. An error answer and a timeout both
// give an empty list too, but the error sets *total to 0 while the timeout leaves it untouched.
std::list<SearchResultItem> ContactManagerImpl::SearchContact(const std::string& userName,
                                                              const std::u16string& nick,
                                                              const std::string& email,
                                                              const std::string& phone, int* total,
                                                              int pageSize, int pageIndex, int ms) {
  if (StateCheck() != 0 || pageSize <= 0 || pageIndex <= 0) return {};
  // One search at a time, since all share the result fields. A second caller waits here first, and
  // that time is not part of its ms.
  std::lock_guard<std::mutex> serial(search_serial_);
  SearchResultItem criteria;
  criteria.userName = userName;
  criteria.nick = nick;
  criteria.email = email;
  criteria.phone = phone;
  {
    std::lock_guard<std::mutex> lock(search_mutex_);
    search_items_.clear();
    search_total_ = 0;
    search_state_ = 1;
  }
  // Sent without search_mutex_, so that the answer can be stored at once. If it comes before the
  // wait begins, the predicate sees the changed state and the wait ends immediately.
  search_.search(criteria, client_->imDomain(), this, pageSize, pageIndex);
  std::unique_lock<std::mutex> lock(search_mutex_);
  const bool answered = search_cv_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                            [&] { return search_state_ != 1; });
  if (!answered) {
    // Its answer may still come: it is dropped, not taken for the next one's.
    ++search_skip_;
    search_state_ = 0;
    return {};
  }
  if (total != nullptr) *total = search_total_;
  return search_items_;
}

void ContactManagerImpl::handleSearchResult(const std::string&,
                                            const std::list<SearchResultItem>& items, int total,
                                            int) {
  {
    std::lock_guard<std::mutex> lock(search_mutex_);
    // Answers are matched by order, not by id: after one timeout search_skip_ is 1, the next
    // answer to come is taken for the late one and dropped, and the one after it counts.
    if (search_skip_ > 0) {
      --search_skip_;
      return;
    }
    if (search_state_ != 1) return;
    search_items_ = items;
    for (SearchResultItem& item : search_items_) item.phone.clear();
    search_total_ = total;
    search_state_ = 0;
  }
  search_cv_.notify_all();
}

// An error uses up a skip just as a result does, since it too may be the late answer to a search
// that timed out.
void ContactManagerImpl::handleSearchError(const std::string&, gloox::Tag*) {
  {
    std::lock_guard<std::mutex> lock(search_mutex_);
    if (search_skip_ > 0) {
      --search_skip_;
      return;
    }
    if (search_state_ != 1) return;
    search_items_.clear();
    search_total_ = 0;
    // Any value but 1 ends the wait in SearchContact.
    search_state_ = 22;
  }
  search_cv_.notify_all();
}

int ContactManagerImpl::MatchPhoneContacts(const std::list<std::string>& phones,
                                           std::list<PhoneContactInfoItem>* matches, int ms) {
  if (const int state = StateCheck()) return state;
  if (matches == nullptr) return kResultInvalidArgument;
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", client_->getID());
  iq->addAttribute("to", client_->imDomain());
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns("quorvane:iq:contact");
  auto* list = new gloox::Tag(query, "contactlist");
  // Only the numbers the caller passed go out.
  for (const std::string& phone : phones) new gloox::Tag(list, "item", phone);
  const int result = Request(
      iq, kPhoneBook,
      [this, matches](const gloox::Tag* answer) {
        const gloox::Tag* contacts = answer->findTag("iq/query/contactlist");
        if (contacts == nullptr) return kResultFailed;
        const gloox::TagList items = contacts->findChildren("item");
        if (items.empty()) {
          LOG4CPLUS_DEBUG(logger_, "未找到通讯录联系人匹配。");
          return kResultSuccess;
        }
        matches->clear();
        for (const gloox::Tag* item : items) {
          const gloox::Tag* phone = item->findChild("phone");
          const gloox::Tag* user = item->findChild("userid");
          // An item without both a phone and a user id is left out; the others still count, and
          // the call succeeds.
          if (phone == nullptr || user == nullptr || phone->cdata().empty() ||
              user->cdata().empty()) {
            LOG4CPLUS_DEBUG(logger_, "ContactActionSearchPhoneContactInfo 错误数据包格式");
            continue;
          }
          PhoneContactInfoItem match;
          match.phone = phone->cdata();
          match.uid = UID(user->cdata());
          matches->push_back(match);
        }
        return kResultSuccess;
      },
      ms);
  // Any error answer is an unusable answer here.
  return result >= kResultStanzaErrorFirst && result <= kResultStanzaErrorLast ? kResultFailed
                                                                               : result;
}

}  // namespace im::contacts
