// One gated connection: challenge the client, check its answer, then relay
// bytes both ways between the client and the target until both sides close.
#pragma once

#include <chrono>
#include <string>

#include "ChallengeAnswer.h"

namespace gate {

struct GateConfig {
  std::string key;
  AnswerMode mode = AnswerMode::kBase64;
  std::string target_host = "127.0.0.1";
  uint16_t target_port = 0;
  std::chrono::milliseconds answer_timeout{10000};
};

// Runs on its own thread; owns and closes `client_fd`.
void ServeClient(int client_fd, const GateConfig& config);

}  // namespace gate
