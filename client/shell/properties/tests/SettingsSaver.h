// The two sets of account settings that the saver program writes in turns.
#pragma once

#include "properties/ClientConfig.h"

namespace settings_saver {

// Fills a ClientConfig with one of two complete sets: 0 picks the first, any other number the
// second. Each field is assigned on every call and differs between the sets, so refilling the same
// object leaves nothing of the previous set, and a mixture of both is recognisable.
inline void Fill(ClientConfig& config, int set) {
  const bool first = set == 0;
  config.m_fontStyle = first ? "Serif;10;0" : "Sans;14;1";
  config.m_mainWndPt = first ? 0x00100020 : 0x00300040;
  config.m_mainWndSize = first ? 0x01000200 : 0x02000300;
  config.m_mainWndSimple = first;
  config.m_mainWndMaximize = !first;
  config.m_sendMsgType = first ? 1 : 2;
  config.m_notifySoundMute = first;
  config.m_closeAction = first ? 0 : 1;
  config.m_audioInputDevice = first ? "Microphone A" : "Microphone B";
  config.m_audioInputVolume = first ? 10 : 20;
  config.m_audioOutputDevice = first ? "Speaker A" : "Speaker B";
  config.m_audioOutputVolume = first ? 30 : 40;
  config.m_videoResolution = first ? 2 : 3;
  config.m_videoCaptureDevice = first ? "Camera A" : "Camera B";
}

}  // namespace settings_saver
