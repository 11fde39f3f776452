// The avatar session handed out by CreateAvatarSession.
#pragma once

#include <memory>

#include "network/session/AvatarSession.h"

namespace network::session {

struct AvatarSessionLink;

class AvatarSessionImpl : public IAvatarSession {
 public:
  explicit AvatarSessionImpl(AvatarTaskPool* pool);
  // Waits for an emission in progress; queued transfers then emit nothing.
  ~AvatarSessionImpl() override;

  bool UploadAvatar(const network::base::SocketAddress& service, const AvatarInfo& info,
                    const char* data, int length) override;
  bool DownloadAvatar(const network::base::SocketAddress& service, const std::string& avatar_id,
                      int kind) override;
  int GetRecvBytes() override;
  int GetSentBytes() override;

 private:
  AvatarTaskPool* const pool_;
  std::shared_ptr<AvatarSessionLink> link_;
};

}  // namespace network::session
