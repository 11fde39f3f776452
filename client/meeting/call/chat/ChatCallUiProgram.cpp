// The program's call windows for its chat host: installed when the program
// starts, with the logged-in main window's account, contact cache, the IM
// library's video call object and the media engine.
#include "callui/ChatCallUi.h"
#include "chat/ChatContext.h"
#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"
#include "im/ManagerBase.h"
#include "media/Engine.h"
#include "p2p/P2P.h"
#include "shell/MainFrameParts.h"
#include "skin/SkinFile.h"

namespace {

CContactMgr* Contacts() {
  IMainFrame* frame = GetThreadMainFrame();
  auto* source = frame ? dynamic_cast<IChatContactSource*>(frame->Pane(MainPaneKind::kContacts)) : nullptr;
  return source ? source->ChatContacts() : nullptr;
}

callui::CallUiContext ProgramContext() {
  callui::CallUiContext context;
  if (IMainFrame* frame = GetThreadMainFrame()) context.own_account = frame->GetSelfAccount();
  context.parties = [](const std::string& account) {
    callui::CallParty party{account, ""};
    if (CContactMgr* contacts = Contacts()) {
      const std::string name = GetContactDisplayName(contacts->GetContactOrAdd(account), "");
      if (!name.empty()) party.name = name;
      party.avatar_path = contacts->GetAvatarPath(account);
      if (party.avatar_path.empty()) party.avatar_path = contacts->GetDefaultAvatarPath();
    }
    return party;
  };
  // The video call object lives as long as the library runs; each use is
  // counted and given back at once.
  context.video = []() -> p2p::P2PVideo* {
    im::ManagerBase* root = im::ManagerBase::GetInstance();
    if (!root->IsRunning()) return nullptr;
    p2p::P2PManager* manager = root->GetP2PManager();
    p2p::P2PVideo* video = manager ? manager->GetP2PVideo() : nullptr;
    root->Release();
    return video;
  };
  context.engine = GetInterface();
  context.wrapper = GetEngineWrapper();
  context.skin_dir = LibUIDK::CUIMgr::GetUIResourcePath();
  context.main_window = [] {
    IMainFrame* frame = GetThreadMainFrame();
    return frame ? frame->MainWindow() : nullptr;
  };
  return context;
}

const bool registered = (SetChatCallUiMaker(callui::MakeChatCallUiMaker(ProgramContext)), true);

}  // namespace
