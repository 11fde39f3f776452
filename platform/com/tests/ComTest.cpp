/*
 * Tests class registration, lookup and object creation with a small counter class of its own. The
 * fixture registers the class before each test and removes it afterwards. The count in g_live,
 * raised by the constructor and lowered by the destructor, shows in TearDown whether a reference
 * was leaked. The tests cover finding a class by id and by ProgID, the factory, failure results
 * and concurrent creation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "com/Com.h"

namespace {

using namespace com;

const IID IID_ICounter = GuidOf("{6F1C2A10-93B4-4E55-8C0D-1A2B3C4D5E60}");
const CLSID CLSID_Counter = GuidOf("{6F1C2A11-93B4-4E55-8C0D-1A2B3C4D5E60}");

// Atomic because the thread test creates and destroys counters on eight threads at once.
std::atomic<int> g_live{0};

class ICounter : public IUnknown {
 public:
  virtual int Next() = 0;

 protected:
  ~ICounter() = default;
};

class Counter final : public ICounter, public RefCounted<Counter> {
 public:
  Counter() { ++g_live; }
  ~Counter() { --g_live; }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_ICounter) return E_NOINTERFACE;
    *object = static_cast<ICounter*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  int Next() override { return ++n_; }

 private:
  int n_ = 0;
};

HRESULT MakeCounter(const IID& iid, void** object) {
  auto* c = new Counter;
  // References go 1, 2, 1 on success, leaving the caller's; for a refused interface they go 1, 0
  // and the counter is deleted.
  HRESULT hr = c->QueryInterface(iid, object);
  c->Release();
  return hr;
}

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterClassObject(CLSID_Counter, "Quorvane.Counter", MakeCounter));
  }
  void TearDown() override {
    // The result is not checked, since FactoryOutlivesItsRegistration has already removed the
    // class by now.
    UnregisterClassObject(CLSID_Counter);
    EXPECT_EQ(g_live.load(), 0);
  }
};

TEST_F(ComTest, CreatesByClassIdAndProgId) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("Quorvane.Counter", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Counter));
  std::string progId;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Counter, &progId), S_OK);
  EXPECT_EQ(progId, "Quorvane.Counter");

  ICounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)),
            S_OK);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(counter->Next(), 2);
  // Zero left means that creation handed over exactly one reference.
  EXPECT_EQ(counter->Release(), 0u);
}

TEST_F(ComTest, FactoryOutlivesItsRegistration) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_Counter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_TRUE(UnregisterClassObject(CLSID_Counter));
  ICounter* counter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)),
            S_OK);
  EXPECT_EQ(counter->Next(), 1);
  counter->Release();
  // The factory only tests outer for null, so its own pointer serves here. The refusal comes after
  // the result was set to null, which overwrites the pointer released above.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_ICounter,
                                    reinterpret_cast<void**>(&counter)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(counter, nullptr);
  factory->Release();
}

TEST_F(ComTest, FailuresAreReportedAndLeaveNullResults) {
  const CLSID unknown = GuidOf("6F1C2A12-93B4-4E55-8C0D-1A2B3C4D5E60");
  // A start value other than null lets the check below prove that the failing call wrote the
  // result.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, IID_ICounter, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoGetClassObject(CLSID_Counter, IID_ICounter, &object), E_NOINTERFACE);
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, IID_ICounter, nullptr), E_POINTER);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("Quorvane.Missing", &clsid), CO_E_CLASSSTRING);
  // One class per id and per ProgID.
  EXPECT_FALSE(RegisterClassObject(CLSID_Counter, "Other", MakeCounter));
  // The class id is free here but the ProgID is taken, and one clash is enough for a refusal.
  EXPECT_FALSE(RegisterClassObject(unknown, "Quorvane.Counter", MakeCounter));
  EXPECT_THROW(GuidOf("{not-a-guid}"), std::invalid_argument);
}

TEST_F(ComTest, CreatesFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&made] {
      for (int j = 0; j < 200; ++j) {
        ICounter* c = nullptr;
        if (CoCreateInstance(CLSID_Counter, nullptr, IID_ICounter, reinterpret_cast<void**>(&c)) ==
            S_OK) {
          // The first Next of a new counter gives 1, so the sum counts the objects made: 8 threads
          // times 200 is 1600.
          made += c->Next();
          c->Release();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 8 * 200);
}

}  // namespace
