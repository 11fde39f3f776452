// The identity of a session inside its manager's map.
#pragma once

#include <cstdint>
#include <string>

namespace network::session {

struct SessionKey {
  std::string id_text = "0";  // decimal text of `id`; "0" until an id is given
  int32_t id = 0;
  std::string local_jid;  // the logged-in user's full JID when the session was made
  std::string name;       // the peer's name for peer-to-peer sessions, else empty

  // Sets the id and its text.
  void SetId(int32_t value);

  // Ordered by local JID, then name, then id text (byte-wise).
  bool operator<(const SessionKey& other) const;
  bool operator==(const SessionKey& other) const;
};

}  // namespace network::session
