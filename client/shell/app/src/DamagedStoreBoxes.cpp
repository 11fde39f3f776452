#include "DamagedStoreBoxes.h"

#include <deque>
#include <string>
#include <utility>

#include "mfc/WinThread.h"
#include "properties/DamagedStoreNotice.h"

namespace app {
namespace {

// The program thread's own: the texts not shown yet, and whether a box is
// up (its modal loop runs the posts that queue more).
std::deque<std::string> gWaiting;
bool gShowing = false;

// Program thread.
void ShowWaiting() {
  if (gShowing) return;
  gShowing = true;
  while (!gWaiting.empty()) {
    const std::string text = std::move(gWaiting.front());
    gWaiting.pop_front();
    AfxMessageBox(text);
  }
  gShowing = false;
}

}  // namespace

void TellDamagedStoresOn(ui::ThreadId programThread) {
  // Runs on the thread that opened the store; the box is the program thread's.
  storage::SetSetAsideListener([programThread](const storage::SetAsideFile& file) {
    ui::PostToThread(programThread, [text = DamagedStoreNoticeText(file)] {
      gWaiting.push_back(text);
      ShowWaiting();
    });
  });
}

void StopTellingDamagedStores() { storage::SetSetAsideListener({}); }

}  // namespace app
