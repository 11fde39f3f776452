/*
 * Keeps a map of tray items and serves each one over D-Bus from a single GLib loop on its own
 * thread. The free functions at the end go to one shared Items object. Its Update and Remove work
 * on the map under m_ and post the bus work to the loop, where Publish connects and registers,
 * Announce signals a change and Withdraw tears down. A host's calls and property reads come back
 * on that thread through Call and Property, which look the item up by key each time. A watcher
 * that returns makes WatcherChanged publish the whole map again.
 */
#include "SniTray.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "Internal.h"
#include "ui/Message.h"

namespace ui::detail {

namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
// How long the first question waits for the bus to say whether a watcher
// is there: once per process.
constexpr auto kFirstAnswer = std::chrono::milliseconds(500);
// Limits each registration call; the retry delay below starts only after a call has failed or
// timed out.
constexpr int kRegisterTimeoutMs = 2000;
constexpr int kRegisterAttempts = 10;
constexpr guint kRegisterRetryMs = 200;

// GDBus serves what is declared here, so the types must match what Property returns and the
// arguments what Call unpacks.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct Item {
  // Zero makes Call post nothing to the window.
  UINT callbackMessage = 0;
  std::shared_ptr<const gdi::Bitmap> icon;
  std::string tip;
  // Null until Publish has connected. The item owns this reference, and Withdraw closes and drops
  // it.
  GDBusConnection* conn = nullptr;  // items thread
  guint registration = 0;
};

using Key = std::pair<HWND, UINT>;

// The picture as the item protocol carries it: ARGB, not premultiplied,
// in network byte order.
GVariant* PixmapOf(const std::shared_ptr<const gdi::Bitmap>& icon) {
  // A null or empty icon gives an empty array, still of the right type.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon && icon->Width() > 0 && icon->Height() > 0) {
    const int w = icon->Width(), h = icon->Height();
    // Widened before multiplying, so a large picture does not overflow int.
    std::string bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, '\0');
    size_t at = 0;
    for (int y = 0; y < h; ++y) {
      // Rows are stepped by Stride, as they may be padded; the output is packed at w * 4 bytes a
      // row.
      const auto* row = reinterpret_cast<const uint32_t*>(icon->Data() + static_cast<size_t>(y) * icon->Stride());
      for (int x = 0; x < w; ++x) {
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        // Zero alpha would divide by zero, and a colour above its alpha would pass 255, hence the
        // two guards. For 0x80402010, alpha is 128 and red 64 * 255 / 128 = 127, green 63, blue
        // 31, so the bytes are 80 7F 3F 1F.
        auto unpremultiply = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, c * 255u / a); };
        // Written byte by byte, so the order is the same whatever the machine's endianness.
        bytes[at++] = static_cast<char>(a);
        bytes[at++] = static_cast<char>(unpremultiply((p >> 16) & 0xFF));
        bytes[at++] = static_cast<char>(unpremultiply((p >> 8) & 0xFF));
        bytes[at++] = static_cast<char>(unpremultiply(p & 0xFF));
      }
    }
    // GLib copies the bytes here, so the local string may go out of scope.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", w, h, data);
  }
  return g_variant_builder_end(&list);
}

class Items {
 public:
  static Items& Get() {
    // Never deleted: the detached thread and the GLib callbacks hold plain pointers to it.
    static Items* items = new Items();  // lives for the process, as the bus does
    return *items;
  }

  bool WatcherPresent() {
    std::unique_lock<std::mutex> lock(m_);
    // Returns at once when answered is already set. On a timeout watcher_ is still false, so the
    // caller is told there is none.
    answered_.wait_for(lock, kFirstAnswer, [this] { return answered; });
    return watcher_;
  }

  bool Update(HWND hwnd, UINT id, UINT callbackMessage, const std::shared_ptr<const gdi::Bitmap>& icon,
              const std::string& tip) {
    // Asked before the lock is taken, because WatcherPresent locks m_ itself and the mutex is not
    // recursive.
    if (!WatcherPresent()) return false;
    std::lock_guard<std::mutex> lock(m_);
    auto [it, added] = items_.try_emplace(Key{hwnd, id});
    Item& item = it->second;
    // Pictures are compared by pointer: a new bitmap with equal pixels counts as changed. A new
    // callback message alone needs no signal, since Call reads it from the map.
    const bool changed = item.icon != icon || item.tip != tip;
    item.callbackMessage = callbackMessage;
    item.icon = icon;
    item.tip = tip;
    // Only the key is posted. The picture and tip are read from the map when the host asks, so it
    // gets the latest ones.
    if (added) {
      Invoke([this, key = it->first] { Publish(key); });
    } else if (changed) {
      Invoke([this, key = it->first] { Announce(key); });
    }
    return true;
  }

  void OnWatcherChange(std::function<void()> changed) {
    std::lock_guard<std::mutex> lock(m_);
    changed_ = std::move(changed);
  }

  void Remove(HWND hwnd, UINT id) {
    std::lock_guard<std::mutex> lock(m_);
    if (!items_.count(Key{hwnd, id})) return;
    // Closing a connection blocks, so it is left to the items thread and the caller does not wait
    // for the bus.
    Invoke([this, key = Key{hwnd, id}] { Withdraw(key); });
  }

 private:
  // Without a session bus that is there no D-Bus call is made at all and no
  // thread is started: GLib's bus worker and the items thread would each
  // live for the rest of the process, for an icon nobody can show.
  Items() {
    address_ = SessionBusAddress();
    if (!address_) {
      // No thread exists yet, so no lock is needed. With answered set nobody waits, and with
      // watcher_ false Update refuses every icon.
      answered = true;
      return;
    }
    // Context and loop must exist before the thread starts, as Run uses both. Work posted before
    // the loop runs waits in the context.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { Run(); });
    thread_.detach();
  }

  // Only a session bus that is there: none is started for the program (as
  // GLib would, through X11 autolaunch). Reads the environment only.
  static gchar* SessionBusAddress() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // A non-empty address variable is enough; otherwise the socket must exist in the runtime
    // directory. The error_code overload keeps a failed check from throwing.
    if ((given && *given) || (runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)))
      return g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return nullptr;
  }

  // Runs fn on the items thread, later: never inside the caller, which may
  // be the items thread itself holding the lock. Without a bus, nothing.
  void Invoke(std::function<void()> fn) {
    if (!context_) return;
    // Idle sources of equal priority run in the order they were attached, so an item's Publish
    // runs before an Announce posted after it.
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Attaching is allowed from any thread and wakes the loop. The context takes its own
    // reference, so ours is dropped next.
    g_source_attach(idle, context_);
    g_source_unref(idle);
  }

  void Run() {
    // GDBus delivers name changes, object calls and call results to the context that is the
    // thread's default when they are set up. This must come before them, or the callbacks would
    // not run on this loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (error) g_error_free(error);
    // This connection only watches the watcher's name; items open their own.
    control_ = Connect();
    if (control_) {
      g_bus_watch_name_on_connection(
          control_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<Items*>(self)->WatcherChanged(true);
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<Items*>(self)->WatcherChanged(false);
          },
          this, nullptr);
    } else {
      // Gives the answer now, so that a first caller does not sit out the whole of kFirstAnswer.
      WatcherChanged(false);
    }
    g_main_loop_run(loop_);
  }

  GDBusConnection* Connect() {
    GError* error = nullptr;
    // A private connection rather than GLib's shared one, so each call yields a separate unique
    // bus name.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    // Losing the bus must not end the whole process.
    if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
  }

  // Items thread. A watcher that comes (again) is told of every item.
  void WatcherChanged(bool present) {
    std::function<void()> changed;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The first answer only sets the state; later flips are reported. A repeat of the same state
      // is not news.
      const bool news = answered && watcher_ != present;
      watcher_ = present;
      answered = true;
      if (news) changed = changed_;
    }
    answered_.notify_all();
    // Called with m_ released, so the callback may itself call WatcherPresent or Update.
    if (changed) changed();
    // When the watcher goes, items keep their connections, and Publish uses them again when it
    // returns.
    if (!present) return;
    std::vector<Key> keys;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The keys are copied because Publish takes m_ itself.
      for (const auto& [key, item] : items_) keys.push_back(key);
    }
    for (const Key& key : keys) Publish(key);
  }

  // Items thread: the item on a connection of its own (its bus name),
  // registered with the watcher.
  void Publish(const Key& key) {
    GDBusConnection* conn = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = items_.find(key);
      if (it == items_.end()) return;
      conn = it->second.conn;
    }
    // An item that already has a connection skips to Register, which is all a returning watcher
    // needs.
    if (!conn) {
      conn = Connect();
      if (!conn || !node_) return;
      static const GDBusInterfaceVTable vtable = {&Items::Call, &Items::Property, nullptr, {}};
      // Belongs to the object registration, which deletes it through the callback below once the
      // object is unregistered. Call and Property receive it as their data.
      auto* keyCopy = new Key(key);
      // The object is exported before Register tells the watcher, so a host that asks straight
      // away finds it.
      const guint registration = g_dbus_connection_register_object(
          conn, kItemPath, node_->interfaces[0], &vtable, keyCopy, [](gpointer k) { delete static_cast<Key*>(k); },
          nullptr);
      std::lock_guard<std::mutex> lock(m_);
      // The lock was not held while connecting, which can block, so the entry has to be looked up
      // again.
      auto it = items_.find(key);
      if (it == items_.end()) {
        if (registration) g_dbus_connection_unregister_object(conn, registration);
        g_dbus_connection_close_sync(conn, nullptr, nullptr);
        g_object_unref(conn);
        return;
      }
      it->second.conn = conn;
      it->second.registration = registration;
    }
    Register(key, 0);
  }

  // Items thread: tells the watcher of the item. A watcher that has just
  // taken its name may not serve its object yet: asked again a little
  // later, a few times.
  void Register(const Key& key, int attempt) {
    GDBusConnection* conn = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = items_.find(key);
      // Also ends a chain of retries once the item has been withdrawn or the watcher has gone.
      if (it == items_.end() || !watcher_) return;
      conn = it->second.conn;
    }
    if (!conn) return;
    // Carries the call's state on the heap, since the key reference may be dead by the time the
    // reply comes.
    struct Pending {
      Items* self;
      Key key;
      int attempt;
    };
    // Asynchronous, so a slow watcher does not hold up the loop that must answer the host's
    // property reads.
    g_dbus_connection_call(
        conn, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(conn)), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kRegisterTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) g_variant_unref(reply);
          if (error) {
            g_error_free(error);
            // Attempts count from 0: with a limit of 10, attempt 8 may still schedule attempt 9,
            // and a failure of 9 is the last.
            if (pending->attempt + 1 < kRegisterAttempts) {
              GSource* later = g_timeout_source_new(kRegisterRetryMs);
              g_source_set_callback(
                  later,
                  [](gpointer data) -> gboolean {
                    auto* again = static_cast<Pending*>(data);
                    again->self->Register(again->key, again->attempt + 1);
                    // The timer runs once; removing it frees its own Pending copy, separate from
                    // the one deleted below.
                    return G_SOURCE_REMOVE;
                  },
                  new Pending(*pending), [](gpointer data) { delete static_cast<Pending*>(data); });
              g_source_attach(later, pending->self->context_);
              g_source_unref(later);
            }
          }
          delete pending;
        },
        new Pending{this, key, attempt});
  }

  // Items thread: the host reads the changed picture and tip again.
  void Announce(const Key& key) {
    GDBusConnection* conn = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = items_.find(key);
      if (it == items_.end()) return;
      conn = it->second.conn;
    }
    // Not connected yet: Publish has still to run or could not connect, and there is nobody to
    // signal.
    if (!conn) return;
    // The signals carry no data; a host fetches IconPixmap and ToolTip again through Property.
    g_dbus_connection_emit_signal(conn, nullptr, kItemPath, kItemInterface, "NewIcon", nullptr, nullptr);
    g_dbus_connection_emit_signal(conn, nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr, nullptr);
  }

  // Items thread: the item's connection closes, so its bus name goes and
  // the watcher forgets it.
  void Withdraw(const Key& key) {
    // The entry leaves the map first, so the slow closing runs without the lock on a copy of its
    // handles. A second Withdraw for the same key finds nothing and returns.
    Item item;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = items_.find(key);
      if (it == items_.end()) return;
      item = it->second;
      items_.erase(it);
    }
    if (!item.conn) return;
    if (item.registration) g_dbus_connection_unregister_object(item.conn, item.registration);
    g_dbus_connection_close_sync(item.conn, nullptr, nullptr);
    g_object_unref(item.conn);
  }

  // Items thread: the host's calls. The pointer is where the host says; the
  // icon's window hears a right press (its menu) or a double click.
  static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    const Key key = *static_cast<Key*>(data);
    const std::string name = method;
    // SecondaryActivate and Scroll are accepted but do nothing beyond the reply below.
    if (name == "ContextMenu" || name == "Activate") {
      gint32 x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      UINT callback = 0;
      {
        Items& self = Get();
        std::lock_guard<std::mutex> lock(self.m_);
        auto it = self.items_.find(key);
        // An item already gone leaves callback at zero, and the click is dropped.
        if (it != self.items_.end()) callback = it->second.callbackMessage;
      }
      if (callback) {
        // The pointer is set before the message is posted, so a window that reads it on handling
        // the message sees this place. ContextMenu(100, 20) on icon 1 gives pointer (100, 20),
        // then the callback message with wParam 1 and lParam WM_RBUTTONDOWN.
        NoteCursorPos(POINT{x, y});
        PostMessage(key.first, callback, key.second,
                    static_cast<LPARAM>(name == "ContextMenu" ? WM_RBUTTONDOWN : WM_LBUTTONDBLCLK));
      }
    }
    // Each invocation needs exactly one reply, also when nothing was done, or the host waits until
    // its call times out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* Property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer data) {
    const Key key = *static_cast<Key*>(data);
    // Copied out under the lock; the shared pointer keeps the bitmap alive while PixmapOf converts
    // it unlocked.
    std::shared_ptr<const gdi::Bitmap> icon;
    std::string tip;
    {
      Items& self = Get();
      std::lock_guard<std::mutex> lock(self.m_);
      auto it = self.items_.find(key);
      if (it != self.items_.end()) {
        icon = it->second.icon;
        tip = it->second.tip;
      }
    }
    // Every property in kItemXml has a branch below; one added there needs a branch here too.
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("Communications");
    if (name == "Id") return g_variant_new_string("quorvane");
    if (name == "Title") return g_variant_new_string(tip.empty() ? "Quorvane" : tip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string("");
    if (name == "IconPixmap") return PixmapOf(icon);
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           tip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // No menu object is exported at this path; the window opens its own menu on ContextMenu.
    if (name == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
    return nullptr;
  }

  std::mutex m_;  // guards items_, watcher_, answered
  std::condition_variable answered_;
  // Never goes back to false once set.
  bool answered = false;
  bool watcher_ = false;
  // Update adds entries from any thread; only Withdraw, on the items thread, erases them.
  std::map<Key, Item> items_;
  // Set and copied under m_, but called without it.
  std::function<void()> changed_;
  // Items thread only:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  gchar* address_ = nullptr;  // set before the items thread starts, then read only
  GDBusConnection* control_ = nullptr;
  std::thread thread_;
};

}  // namespace

bool SniWatcherPresent() { return Items::Get().WatcherPresent(); }

bool SniTrayUpdate(HWND hwnd, UINT id, UINT callbackMessage, const std::shared_ptr<const gdi::Bitmap>& icon,
                   const std::string& tip) {
  return Items::Get().Update(hwnd, id, callbackMessage, icon, tip);
}

void SniTrayRemove(HWND hwnd, UINT id) { Items::Get().Remove(hwnd, id); }

void SniOnWatcherChange(std::function<void()> changed) { Items::Get().OnWatcherChange(std::move(changed)); }

}  // namespace ui::detail
