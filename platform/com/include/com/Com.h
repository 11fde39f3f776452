// Component objects of in-process classes: reference-counted interfaces
// found by interface id, and class factories found by class id or ProgID.
// Classes are registered by the library that implements them (normally from
// a static initialiser of that library), not in a system registry.
//
// The class table is thread-safe; a factory is called without the table's
// lock held, on the thread that asked for the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/Guid.h"

namespace com {

using GUID = os::Guid;
using CLSID = os::Guid;
using IID = os::Guid;
using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// "{00000000-0000-0000-C000-000000000046}"
extern const IID IID_IUnknown;
// "{00000001-0000-0000-C000-000000000046}"
extern const IID IID_IClassFactory;

// A GUID from its braced or bare text; for constants written in the source.
// Throws std::invalid_argument for text that is not a GUID.
GUID GuidOf(std::string_view text);
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

class IUnknown {
 public:
  // On success *object holds one reference the caller releases.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Makes one new object of a class and returns it with one reference as the
// asked interface (the creator's usual QueryInterface result).
using Creator = std::function<HRESULT(const IID& iid, void** object)>;

// Adds a class: its id, its ProgID (may be empty) and how to make it. False
// when the class id or the ProgID is already registered.
bool RegisterClassObject(const CLSID& clsid, std::string_view progId, Creator create);
bool UnregisterClassObject(const CLSID& clsid);

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(const CLSID& clsid, std::string* progId);
// The class factory of a registered class (IID_IClassFactory or
// IID_IUnknown), with one reference.
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object);
// A new object of a registered class; aggregation is not offered.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object);

// Reference counting for an object's own class: Release deletes at zero.
template <typename Derived>
class RefCounted {
 public:
  uint32_t AddRefImpl() { return ++refs_; }
  uint32_t ReleaseImpl() {
    uint32_t left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

}  // namespace com
