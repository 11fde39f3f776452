// The chat page's script as C++: which blocks a message or a notice adds to
// the page (date line, separator, message item, further rows of the same
// item, notice), built from the page's templates. Pure: the view stacks the
// blocks it is given; tests read them without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {

enum class ChatBlockKind { Date, Separator, Item, Row, Notice };

struct ChatBlock {
  ChatBlockKind kind;
  std::string html;  // a fragment for the page's container
  int group = 0;     // the message table it belongs to (0 for date and separator)
};

struct ChatMessage {
  std::string rowId;
  std::string senderId;
  std::string name;         // plain text
  std::string contentHtml;  // HTML built by the host from escaped text
  std::string dateTime;     // "date time"
  std::string avatarPath;
  std::string messageIcon;
};

class ChatPage {
 public:
  // The blocks one message adds: a date line when the date changed, a
  // separator when the sender changed (not after a notice), and a new item;
  // or one more row of the current item.
  std::vector<ChatBlock> Chat(const ChatMessage& message);
  std::vector<ChatBlock> Notify(const std::string& iconPath, const std::string& contentHtml,
                                const std::string& dateTime);
  void Clear();

  int group() const { return group_; }

 private:
  void AddDate(const std::string& date, std::vector<ChatBlock>& out);

  int group_ = 0;
  std::string lastSender_;
  std::string lastDate_;
};

// Fills {Name} placeholders of a template in one pass: text substituted for
// one placeholder is never searched for another.
std::string FillTemplate(const std::string& templ,
                         const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace web
