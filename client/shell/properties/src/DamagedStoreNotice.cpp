#include "properties/DamagedStoreNotice.h"

namespace {

// The user's name for what a store holds, by its file name.
std::string WhatItHeld(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name == "login.db") return "保存的登录帐号";
  if (name == "profile.db") return "设置";
  if (name == "message.db") return "聊天记录";
  if (name == "avatar.db") return "头像缓存";
  return "数据";
}

}  // namespace

std::string DamagedStoreNoticeText(const storage::SetAsideFile& file) {
  return "存放" + WhatItHeld(file.file) + "的文件已损坏，无法读取。损坏的文件已保留为：\n" +
         file.keptAs.string() + "\n程序已新建该文件，以后的内容会正常保存。";
}
