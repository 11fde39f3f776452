/*
 * Keeps the process-wide table of creatable classes and makes objects from it. Registration fills
 * two maps under one mutex, by class id and by ProgID, and unregistration clears both. Creation
 * copies the creator out under the lock and calls it after the lock is released; CoGetClassObject
 * wraps that copy in a ClassFactory, while CoCreateInstance calls it directly.
 */
#include "com/Com.h"

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace com {

const IID IID_IUnknown = GuidOf("{00000000-0000-0000-C000-000000000046}");
const IID IID_IClassFactory = GuidOf("{00000001-0000-0000-C000-000000000046}");

GUID GuidOf(std::string_view text) {
  auto guid = os::GuidFromString(text);
  if (!guid) throw std::invalid_argument("not a GUID: " + std::string(text));
  return *guid;
}

namespace {

// Gives std::map the strict order it needs; equal ids compare false both ways, and the order has
// no other meaning.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
  }
};

struct ClassEntry {
  std::string progId;
  Creator create;
};

// Both maps change under the one lock, so a ProgID in byProgId leads to an entry in byClsid that
// carries the same ProgID.
struct ClassTable {
  std::mutex lock;
  std::map<CLSID, ClassEntry, GuidLess> byClsid;
  // The std::less<> comparator lets find take a string_view without building a string.
  std::map<std::string, CLSID, std::less<>> byProgId;
};

ClassTable& Table() {
  // Built on first use, because classes may be registered from static initialisers of other files,
  // which can run before this file's own.
  static ClassTable table;
  return table;
}

std::optional<Creator> CreatorOf(const CLSID& clsid) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.byClsid.find(clsid);
  if (it == t.byClsid.end()) return std::nullopt;
  // Returned as a copy, so that the entry may be erased meanwhile and the creator may itself call
  // into the table: the mutex is not recursive.
  return it->second.create;
}

// The factory handed out for a registered class: it holds a copy of the
// creator, so unregistering the class later does not pull it away.
class ClassFactory final : public IClassFactory, public RefCounted<ClassFactory> {
 public:
  explicit ClassFactory(Creator create) : create_(std::move(create)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  Creator create_;
};

}  // namespace

bool RegisterClassObject(const CLSID& clsid, std::string_view progId, Creator create) {
  if (!create) return false;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  // Both keys are checked before either map is touched, so a refused call leaves the table
  // unchanged.
  if (t.byClsid.count(clsid) || (!progId.empty() && t.byProgId.find(progId) != t.byProgId.end()))
    return false;
  t.byClsid.emplace(clsid, ClassEntry{std::string(progId), std::move(create)});
  if (!progId.empty()) t.byProgId.emplace(std::string(progId), clsid);
  return true;
}

bool UnregisterClassObject(const CLSID& clsid) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.byClsid.find(clsid);
  if (it == t.byClsid.end()) return false;
  // Must come before the erase below, which destroys the entry holding the ProgID.
  if (!it->second.progId.empty()) t.byProgId.erase(it->second.progId);
  t.byClsid.erase(it);
  return true;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.byProgId.find(progId);
  if (it == t.byProgId.end()) return CO_E_CLASSSTRING;
  *clsid = it->second;
  return S_OK;
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId) {
  if (!progId) return E_POINTER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.byClsid.find(clsid);
  if (it == t.byClsid.end() || it->second.progId.empty()) return REGDB_E_CLASSNOTREG;
  *progId = it->second.progId;
  return S_OK;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto create = CreatorOf(clsid);
  if (!create) return REGDB_E_CLASSNOTREG;
  auto* factory = new ClassFactory(std::move(*create));
  HRESULT hr = factory->QueryInterface(iid, object);
  // If the interface was refused, this drops the last reference and deletes the factory; otherwise
  // the caller's reference remains.
  factory->Release();
  return hr;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto create = CreatorOf(clsid);
  if (!create) return REGDB_E_CLASSNOTREG;
  return (*create)(iid, object);
}

}  // namespace com
