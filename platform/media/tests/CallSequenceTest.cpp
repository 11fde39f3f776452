// The fixed call sequences the meeting and call code make are accepted:
// every step succeeds where its caller relies on it, and the call log shows
// the sequence as made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "media/Mirthwane.h"

using namespace engine;

namespace {

// One scripted run: run makes the calls and checks their results, log holds the exact text the
// call log must show for them. Pointers are logged as "ptr" or "wnd", so the expected text does
// not depend on addresses.
struct Sequence {
  const char* name;
  std::function<void(EngineWrapper&, Transport*)> run;
  std::vector<std::string> log;
};

// EXPECT rather than ASSERT: after a failed step the sequence goes on, so its log can still be
// compared whole. The call's own source text names the step that failed.
#define OK(call) EXPECT_EQ((call), 0) << #call

}  // namespace

TEST(CallSequences, MeetingAndCallSequencesAreAccepted) {
  const Sequence sequences[] = {
      {"own voice",
       [](EngineWrapper& w, Transport* t) {
         // Each sequence gets a fresh engine, so the first channel is number 0 and the literal 0
         // below refers to it.
         EXPECT_EQ(w.CreateVoiceChannel(1), 0);
         OK(w.RegisterVoiceTransport(0, t));
       },
       {"CreateVoiceChannel(1)", "RegisterVoiceTransport(0, ptr)"}},
      {"remote voice and its undo",
       [](EngineWrapper& w, Transport* t) {
         EXPECT_EQ(w.CreateVoiceChannel(0), 0);
         OK(w.RegisterVoiceTransport(0, t));
         OK(w.StartVoiceReceive(0));
         OK(w.StartVoicePlayout(0));
         // The undo runs in the reverse order of the set-up: playout, receiving, transport,
         // channel.
         OK(w.StopVoicePlayout(0));
         OK(w.StopVoiceReceive(0));
         OK(w.DeregisterVoiceTransport(0));
         OK(w.DeleteVoiceChannel(0));
       },
       {"CreateVoiceChannel(0)", "RegisterVoiceTransport(0, ptr)", "StartVoiceReceive(0)",
        "StartVoicePlayout(0)", "StopVoicePlayout(0)", "StopVoiceReceive(0)",
        "DeregisterVoiceTransport(0)", "DeleteVoiceChannel(0)"}},
      {"voice after login, then deleted",
       [](EngineWrapper& w, Transport* t) {
         int ch = w.CreateVoiceChannel(1);
         OK(w.RegisterVoiceTransport(ch, t));
         // Playout starts here without receiving, and is still on when the channel is deleted;
         // both must be accepted.
         OK(w.StartVoicePlayout(ch));
         OK(w.StartVoiceSend(ch));
         OK(w.VoiceSetting8(ch, 1));
         // Stopping what was not started counts as success: this channel has not been receiving.
         OK(w.StopVoiceReceive(ch));
         OK(w.StopVoiceSend(ch));
         OK(w.DeregisterVoiceTransport(ch));
         OK(w.DeleteVoiceChannel(ch));
       },
       {"CreateVoiceChannel(1)", "RegisterVoiceTransport(0, ptr)", "StartVoicePlayout(0)",
        "StartVoiceSend(0)", "VoiceSetting8(0, 1)", "StopVoiceReceive(0)", "StopVoiceSend(0)",
        "DeregisterVoiceTransport(0)", "DeleteVoiceChannel(0)"}},
      {"own video, then deleted",
       [](EngineWrapper& w, Transport* t) {
         int ch = w.CreateVideoChannel(1);
         EXPECT_EQ(ch, 0);
         OK(w.RegisterVideoTransport(ch, t));
         OK(w.StartVideoReceive(ch));
         // Sending was not started on this channel either, and the stop must still return 0.
         OK(w.StopVideoSend(ch));
         OK(w.StopVideoReceive(ch));
         OK(w.DeregisterVideoTransport(ch));
         OK(w.DeleteVideoChannel(ch));
       },
       {"CreateVideoChannel(1)", "RegisterVideoTransport(0, ptr)", "StartVideoReceive(0)",
        "StopVideoSend(0)", "StopVideoReceive(0)", "DeregisterVideoTransport(0)",
        "DeleteVideoChannel(0)"}},
      {"loopback attach and detach",
       [](EngineWrapper& w, Transport* t) {
         // The call without an argument is logged as "CreateVideoChannel()", apart from the
         // "CreateVideoChannel(1)" of the sequence above.
         int ch = w.CreateVideoChannel();
         OK(w.AttachLoopbackChannel(ch, 0));
         OK(w.RegisterVideoTransport(ch, t));
         OK(w.StartVideoReceive(ch));
         OK(w.StartVideoSend(ch));
         OK(w.StopVideoSend(ch));
         OK(w.StopVideoReceive(ch));
         OK(w.DeregisterVideoTransport(ch));
         // No voice channel was connected by a ConnectAudioChannel call here; the disconnect must
         // succeed all the same. The video channel is not deleted, so the engine is stepped with
         // it still there.
         OK(w.DisconnectAudioChannel(ch));
         OK(w.DetachLoopbackChannel());
       },
       {"CreateVideoChannel()", "AttachLoopbackChannel(0, 0)", "RegisterVideoTransport(0, ptr)",
        "StartVideoReceive(0)", "StartVideoSend(0)", "StopVideoSend(0)", "StopVideoReceive(0)",
        "DeregisterVideoTransport(0)", "DisconnectAudioChannel(0)", "DetachLoopbackChannel()"}},
      {"bind, render, release",
       [](EngineWrapper& w, Transport* t) {
         int voice = w.CreateVoiceChannel(1);
         // Voice and video channels draw from one run of numbers: voice gets 0 and video 1, which
         // is why the log reads "ConnectAudioChannel(1, 0)".
         int video = w.CreateVideoChannel();
         OK(w.ConnectAudioChannel(video, voice));
         OK(w.RegisterVideoTransport(video, t));
         // A made-up handle that is merely not null. The log writes it as "wnd".
         auto* window = reinterpret_cast<ui::HWND>(0x10);
         // Floats are logged in their short form: 0.f as "0" and 0.5f as "0.5".
         OK(w.AddRenderer(window, video, 1, 0.f, 0.f, 0.5f, 0.5f));
         OK(w.SetRenderText(video, L"waiting"));
         OK(w.SetRenderTextTimeout(video, L"connecting", 10000));
         OK(w.ConfigureRenderer(video, 0, 0.5f, 0.5f, 1.f, 1.f));
         OK(w.SetRenderLabel(video, L"Ann", L"宋体", 12));
         OK(w.VideoSetting2(video, 1));
         OK(w.SetVideoRotation(video, 90));
         OK(w.StopVideoSend(video));
         OK(w.StopVideoReceive(video));
         // The renderer goes first, while its channel still exists, then the transport and the
         // channel.
         OK(w.RemoveRenderer(video));
         OK(w.DeregisterVideoTransport(video));
         OK(w.DeleteVideoChannel(video));
       },
       {"CreateVoiceChannel(1)", "CreateVideoChannel()", "ConnectAudioChannel(1, 0)",
        "RegisterVideoTransport(1, ptr)", "AddRenderer(wnd, 1, 1, 0, 0, 0.5, 0.5)",
        "SetRenderText(1, \"waiting\")", "SetRenderTextTimeout(1, \"connecting\", 10000)",
        "ConfigureRenderer(1, 0, 0.5, 0.5, 1, 1)", "SetRenderLabel(1, \"Ann\", \"宋体\", 12)",
        "VideoSetting2(1, 1)", "SetVideoRotation(1, 90)", "StopVideoSend(1)",
        "StopVideoReceive(1)", "RemoveRenderer(1)", "DeregisterVideoTransport(1)",
        "DeleteVideoChannel(1)"}},
      {"capture and the end of video",
       [](EngineWrapper& w, Transport*) {
         OK(w.Init(0));
         OK(w.Init(0));  // once per peer
         OK(w.StartCapture());
         OK(w.StopCapture());
         OK(w.EndVideo());
         // Channel -1 is accepted here although this sequence creates no channel.
         OK(w.VoiceSetting8(-1, 0));
       },
       {"Init(0)", "Init(0)", "StartCapture()", "StopCapture()", "EndVideo()",
        "VoiceSetting8(-1, 0)"}},
  };
  // A new engine and transport for each entry keep channel numbers and logs independent of the
  // entries before. The log is switched on before run, since it records only from then on.
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    auto e = CreateEngine(ManualClock());
    e->EnableCallLog(true);
    mediatest::LoopTransport t(e->GetWrapper(), 0, false);
    s.run(*e->GetWrapper(), &t);
    // The transport must still be alive here: "own voice", for one, ends with it registered.
    e->Step(4);  // the engine runs with the state the sequence left
    // The whole list is compared, so an extra, missing or reordered call fails, as does a changed
    // argument.
    EXPECT_EQ(e->TakeCallLog(), s.log);
  }
}

TEST(CallSequences, CallsOnMissingChannelsFailAndTheLogIsOptIn) {
  auto e = CreateEngine(ManualClock());
  EngineWrapper& w = *e->GetWrapper();
  struct Case {
    const char* what;
    // The calls are made while the table is being filled, from top to bottom, on an engine without
    // any channel. The loop below only looks at the stored results.
    int result;
  } cases[] = {
      {"StartVoiceSend", w.StartVoiceSend(5)},
      {"RegisterVoiceTransport", w.RegisterVoiceTransport(5, nullptr)},
      {"DeleteVideoChannel", w.DeleteVideoChannel(5)},
      {"ConnectAudioChannel", w.ConnectAudioChannel(5, 6)},
      {"StartRender without a renderer", w.StartRender(-1)},
      {"StopRender without a renderer", w.StopRender(3)},
      {"AddRenderer without a window", w.AddRenderer(nullptr, -1, 0, 0, 0, 1, 1)},
      {"ReceivedVoiceRTP", w.ReceivedVoiceRTP(5, "x", 1)},
      {"SetSoundDevices out of range", w.SetSoundDevices(0, 9)},
  };
  // Any result but 0 counts as a refusal; no particular error code is relied on.
  for (const Case& c : cases) EXPECT_NE(c.result, 0) << c.what;
  // EnableCallLog was not called, so even these calls leave no trace.
  EXPECT_TRUE(e->TakeCallLog().empty());

  int ch = w.CreateVoiceChannel(1);
  // A well-formed RTP packet: version 2, payload type 111 (0x6f), sequence 1, SSRC 1 and the two
  // payload bytes "zz", 12 + 2 = 14 bytes. Its length is passed because the literal contains zero
  // bytes. Only the channel's state can be the ground for refusing it.
  EXPECT_NE(w.ReceivedVoiceRTP(ch, "\x80\x6f\0\1\0\0\0\0\0\0\0\1zz", 14), 0);  // not receiving
  EXPECT_EQ(w.StartVoiceReceive(ch), 0);
  // Now the channel receives, so the refusal comes from the bytes: 7 are fewer than the 12 of an
  // RTP header, and 'g' (0x67) carries version 1.
  EXPECT_NE(w.ReceivedVoiceRTP(ch, "garbage", 7), 0);
}

TEST(DeviceSettings, SyntheticDevicesAreListedWhenNoDeviceExists) {
  auto e = CreateEngine(ManualClock());
  e->EnableCallLog(true);
  Interface* i = e->GetInterface();
  EXPECT_EQ(i->Initialize(), 0);
  EXPECT_EQ(i->Activate(), 0);
  DeviceSettings* d = i->GetDeviceSettings();
  ASSERT_NE(d, nullptr);
  // Cameras, where the machine has any, come first; the test card closes
  // the list.
  auto cameras = d->GetCaptureDeviceNames();
  ASSERT_FALSE(cameras.empty());
  // Device numbers start at 1, so the list's size is also the last device's number. With no
  // camera, card is 1 and both 2 and 0 are refused below.
  int card = int(cameras.size());
  EXPECT_EQ(cameras.back(), std::to_wstring(card) + L".Test card");
  EXPECT_EQ(d->GetCaptureDevice(), 1);
  EXPECT_EQ(d->SetCaptureDevice(card), 0);
  EXPECT_EQ(d->GetCaptureDevice(), card);
  EXPECT_NE(d->SetCaptureDevice(card + 1), 0);
  EXPECT_NE(d->SetCaptureDevice(0), 0);
  EXPECT_EQ(d->SetCaptureResolution(3), 0);
  EXPECT_NE(d->SetCaptureResolution(9), 0);
  EXPECT_FALSE(d->IsInCall());
  int v = 0;
  // An excessive volume is no error: the call returns 0 and 300 is stored as 255.
  EXPECT_EQ(d->SetSpeakerVolume(300), 0);  // kept within 0..255
  EXPECT_EQ(d->GetSpeakerVolume(&v), 0);
  EXPECT_EQ(v, 255);
  EXPECT_EQ(d->SetAec(false), 0);
  EXPECT_FALSE(d->GetAec());
  // Gain control was not touched: it is on by default, and switching echo cancellation off leaves
  // it on.
  EXPECT_TRUE(d->GetAgc());
  EXPECT_EQ(d->SetNoiseSuppression(false), 0);
  EXPECT_FALSE(d->GetNoiseSuppression());
  EXPECT_EQ(d->SetSoundDevices(1, 1), 0);
  // The microphone number is valid and the speaker number is not, so the pair is refused. The
  // wrapper still reports device 1 for both further down.
  EXPECT_NE(d->SetSoundDevices(1, 99), 0);
  i->ReleaseDeviceSettings();

  // Sound cards, where the machine has any, come first; the synthetic
  // devices close the lists, numbered on.
  EngineWrapper* w = e->GetWrapper();
  // The same engine seen through its other interface.
  auto mics = w->GetRecordingDeviceNames(), speakers = w->GetPlayoutDeviceNames();
  ASSERT_FALSE(mics.empty());
  ASSERT_FALSE(speakers.empty());
  EXPECT_EQ(mics.back(), std::to_wstring(mics.size()) + L".Tone");
  EXPECT_EQ(speakers.back(), std::to_wstring(speakers.size()) + L".Null output");
  EXPECT_EQ(w->GetRecordingDevice(), 1);
  EXPECT_EQ(w->GetPlayoutDevice(), 1);

  auto log = e->TakeCallLog();
  // ASSERT, because log[2] is read next. The log began before Initialize and Activate, which take
  // entries 0 and 1.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "GetDeviceSettings()");
  // Only its presence is checked, so calls logged in between do not matter.
  EXPECT_NE(std::find(log.begin(), log.end(), "ReleaseDeviceSettings()"), log.end());

  // In a call while video flows.
  int ch = w->CreateVideoChannel(1);
  w->StartVideoReceive(ch);
  // The settings are fetched again after their release. Receiving alone is enough to count as a
  // call; IsInCall was false earlier, before any video channel existed.
  EXPECT_TRUE(i->GetDeviceSettings()->IsInCall());
  i->ReleaseDeviceSettings();
}

TEST(ProcessObjects, TheEnginesAreProcessWideAndGoInExitOrder) {
  engine::Interface* i = GetInterface();
  engine::EngineWrapper* w = GetEngineWrapper();
  ASSERT_NE(i, nullptr);
  ASSERT_NE(w, nullptr);
  // Asking again hands out the same object instead of creating another.
  EXPECT_EQ(GetInterface(), i);
  EXPECT_EQ(GetEngineWrapper(), w);
  EXPECT_EQ(i->Initialize(), 0);
  mirthwane::Mirthwane* m = GetMirthwane();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Initialize(), 0);
  EXPECT_EQ(m->Terminate(), 0);
  // Mirthwane goes first, then the wrapper, then the interface. The pointers i, w and m are not
  // used from here on.
  DeleteMirthwane();
  DeleteEngineWrapper();
  DeleteInterface();
  // Asked again, a fresh engine serves.
  EXPECT_EQ(GetInterface()->Initialize(), 0);
  // The second engine is deleted too, so it does not outlive the test.
  DeleteInterface();
}
