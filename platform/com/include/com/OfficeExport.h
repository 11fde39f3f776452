// The office export classes: their identities and interfaces, as the
// whiteboard creates them by ProgID and the QuorvaneShare library implements
// them. Both classes turn a document into page pictures: `Cls_excel` writes
// the content area of each sheet of a workbook, `Cls_powerpoint` each slide
// of a presentation.
//
// Objects are used from the thread that created them. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "com/Com.h"

namespace com {

// Type library "QuorvaneShare", version 1.0.
extern const GUID LIBID_QuorvaneShare;
extern const CLSID CLSID_Cls_excel;
extern const CLSID CLSID_Cls_powerpoint;
extern const IID IID__Cls_excel;
extern const IID IID__Cls_powerpoint;

inline constexpr const char* kProgIdClsExcel = "QuorvaneShare.Cls_excel";
inline constexpr const char* kProgIdClsPowerpoint = "QuorvaneShare.Cls_powerpoint";

// Results of _Cls_excel::func_ExportPage.
inline constexpr int16_t kExportError = -2;
inline constexpr int16_t kExportHiddenSheet = -1;
inline constexpr int16_t kExportNothing = 0;

class _Cls_excel : public IUnknown {
 public:
  // Opens the workbook (read-only): the number of its sheets, -1 on failure.
  virtual int16_t func_Load(const std::string& excelName) = 0;
  // Closes the workbook; false on an error.
  virtual bool func_Unload() = 0;
  // Writes the content area of sheet `index` (from 1) as a picture: above 0
  // written, 0 nothing to write, -1 a hidden sheet, -2 an error.
  virtual int16_t func_ExportPage(int16_t index, const std::string& outputName) = 0;

 protected:
  ~_Cls_excel() = default;
};

class _Cls_powerpoint : public IUnknown {
 public:
  // Opens the presentation (read-only): the number of slides, -1 on failure.
  virtual int16_t func_Load(const std::string& pptname) = 0;
  virtual bool func_Unload() = 0;
  // Writes slide `index` (from 1) at 0.85 times the slide size in the
  // picture format `filter` ("BMP", "PNG", "JPG"); false on an error or when
  // no presentation is open.
  virtual bool func_ExportPage(int16_t index, const std::string& outputName,
                               const std::string& filter) = 0;

 protected:
  ~_Cls_powerpoint() = default;
};

}  // namespace com
