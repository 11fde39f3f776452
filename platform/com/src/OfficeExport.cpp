/*
 * Defines the library, class and interface ids of the office export classes, each parsed from its
 * text during static initialisation.
 */
#include "com/OfficeExport.h"

namespace com {

const GUID LIBID_QuorvaneShare = GuidOf("{A508FEA4-0794-491D-A543-3A090A74D3E5}");
const CLSID CLSID_Cls_excel = GuidOf("{A76A2F36-B1D4-4D17-AAB1-78E0E576990D}");
const CLSID CLSID_Cls_powerpoint = GuidOf("{79B7319C-AB75-4F88-A2FE-6BC82EC40C44}");
const IID IID__Cls_excel = GuidOf("{9E6F8DAA-7D18-4A5E-8EBE-431496495EDB}");
const IID IID__Cls_powerpoint = GuidOf("{0C7B8089-56B3-44CC-A322-D7D1F9A996E1}");

}  // namespace com
