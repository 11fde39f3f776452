// IVAInvite: the listener of the incoming-call pop-up. The pop-up reports
// the user's choice for the call it announces (the caller's account and
// whether the call offers video); the chat host implements it and acts on
// the call.
//
// Threads: called on the UI thread, by the pop-up's window.
#pragma once

#include <string>

class IVAInvite {
 public:
  // Answer the call.
  virtual void Accept(const std::string& account, bool video) = 0;
  // Refuse it: the caller is told.
  virtual void Refuse(const std::string& account, bool video) = 0;
  // Close the pop-up: the ringing stops and the caller is forgotten.
  virtual void Ignore(const std::string& account, bool video) = 0;

 protected:
  ~IVAInvite() = default;
};
