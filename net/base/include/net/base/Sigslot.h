// Typed signals and receivers with one recursive lock per object.
//
//   class Port : public qvsigslot::has_slots<> {
//    public:
//     void OnRead(Socket* s, int n);
//   };
//   qvsigslot::signal2<Socket*, int> SignalRead;
//   SignalRead.connect(&port, &Port::OnRead);
//   SignalRead.emit(socket, 10);   // calls port.OnRead on this thread
//
// Threads: every slot runs on the thread that emits, under the signal's lock,
// so while one thread emits, others that emit, connect or disconnect on the
// same signal wait. A slot may disconnect its own receiver (or delete it, when
// nothing else uses it) during the emission. A receiver whose slots are
// emitted from other threads calls disconnect_all() at the start of its own
// destructor, before its members go.
//
// The templates exist twice, as `qvsigslot` (network base, transport and
// inner session objects) and `sigslot` (session wrappers and the layers
// above); the two are distinct types made from the one source below.
#pragma once

#include <chrono>
#include <iterator>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#define QV_SIGSLOT_NAMESPACE qvsigslot
#include "net/base/SigslotTemplates.inc"
#undef QV_SIGSLOT_NAMESPACE

#define QV_SIGSLOT_NAMESPACE sigslot
#include "net/base/SigslotTemplates.inc"
#undef QV_SIGSLOT_NAMESPACE
