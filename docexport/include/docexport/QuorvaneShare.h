// QuorvaneShare: the office export classes "QuorvaneShare.Cls_excel" and
// "QuorvaneShare.Cls_powerpoint" (com/OfficeExport.h), registered in the
// process's class table when this library is loaded, and the library's
// registration entry points.
//
// Documents are opened by the office suite run headless with a private
// profile (docconv::OfficeProcess) and their pages rendered by poppler.
#pragma once

#include "com/Com.h"

extern "C" {
// Adds both classes to the class table (done on load already; S_OK again).
com::HRESULT DllRegisterServer();
com::HRESULT DllUnregisterServer();
com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& iid, void** object);
// S_OK while no object of the library lives, else S_FALSE.
com::HRESULT DllCanUnloadNow();
}
