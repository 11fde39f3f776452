// Registration of the export classes in the process's class table: on load,
// and through the library's entry points.
#include "ObjectCount.h"
#include "com/OfficeExport.h"
#include "docexport/QuorvaneShare.h"

namespace docexport {

com::HRESULT MakeClsExcel(const com::IID& iid, void** object);
com::HRESULT MakeClsPowerpoint(const com::IID& iid, void** object);

std::atomic<int>& LiveObjects() {
  // A local static is built on first use, so the counter is ready whatever the order in which the
  // source files' globals are initialised.
  static std::atomic<int> live{0};
  return live;
}

namespace {

bool IsRegistered(const com::CLSID& clsid) {
  std::string progId;
  return com::SUCCEEDED(com::ProgIDFromCLSID(clsid, &progId));
}

// Classes already in the table are skipped, which makes repeated calls succeed. A failure with the
// first class does not keep the second from being tried.
com::HRESULT RegisterAll() {
  bool ok = true;
  if (!IsRegistered(com::CLSID_Cls_excel))
    ok &= com::RegisterClassObject(com::CLSID_Cls_excel, com::kProgIdClsExcel, MakeClsExcel);
  if (!IsRegistered(com::CLSID_Cls_powerpoint))
    ok &= com::RegisterClassObject(com::CLSID_Cls_powerpoint, com::kProgIdClsPowerpoint,
                                   MakeClsPowerpoint);
  return ok ? com::S_OK : com::E_FAIL;
}

// The initialiser is what matters here: it registers both classes while the library is being
// loaded.
[[maybe_unused]] const bool registered_on_load = com::SUCCEEDED(RegisterAll());

}  // namespace
}  // namespace docexport

extern "C" {

com::HRESULT DllRegisterServer() { return docexport::RegisterAll(); }

com::HRESULT DllUnregisterServer() {
  com::UnregisterClassObject(com::CLSID_Cls_excel);
  com::UnregisterClassObject(com::CLSID_Cls_powerpoint);
  return com::S_OK;
}

com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& iid, void** object) {
  // The class table belongs to the whole process and may hold other classes, so this entry point
  // answers for its own two only. The lookup still goes through the table, so it depends on the
  // classes being registered.
  if (clsid != com::CLSID_Cls_excel && clsid != com::CLSID_Cls_powerpoint) {
    if (object) *object = nullptr;
    return com::CLASS_E_CLASSNOTAVAILABLE;
  }
  return com::CoGetClassObject(clsid, iid, object);
}

com::HRESULT DllCanUnloadNow() {
  return docexport::LiveObjects().load() == 0 ? com::S_OK : com::S_FALSE;
}
}
