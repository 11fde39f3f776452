// Helpers for tests that open documents on a test pane and look at the
// pages that arrive.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "TestPane.h"
#include "com/OfficeExport.h"
#include "docconv/OfficeProcess.h"
#include "docexport/QuorvaneShare.h"
#include "gdi/Bitmap.h"

namespace docexport::testing {

// Runs the pane's queued conversion jobs until none is left.
inline void Drain(whiteboard::pane::testing::TestPane& pane) {
  for (int round = 0; round < 50 && (!pane.QueuedJobs().empty() || pane.IsConverting()); ++round) {
    pane.PumpConversion();
    ASSERT_TRUE(pane.WaitForConversion(std::chrono::minutes(5)));
  }
}

// Opens `document` on `pane` (converter work files under `work`) and runs
// the conversion to its end; the first job is a workbook's when `sheets`.
// No message may come up.
inline void OpenAndConvert(whiteboard::pane::testing::TestPane& pane,
                           const std::filesystem::path& work,
                           const std::filesystem::path& document, const char* extension,
                           bool sheets) {
  docconv::RavelstowOptions options;
  options.work_root = work;
  pane.SetConverterOptions(options);
  ASSERT_EQ(pane.OpenDocument(document.c_str(), extension), 1);
  ASSERT_EQ(pane.QueuedJobs().at(0).sheet, sheets);
  Drain(pane);
  EXPECT_TRUE(pane.messages.empty()) << pane.messages.front();
}

// `source` saved by the office suite as `extension` ("xlsx", "pptx") in
// `folder`.
inline std::filesystem::path SavedAs(const std::filesystem::path& source,
                                     const char* extension,
                                     const std::filesystem::path& folder) {
  docconv::OfficeProcess office;
  std::filesystem::path saved;
  EXPECT_EQ(office.Convert(source, extension, folder / "save", &saved),
            docconv::OfficeOutcome::kConverted);
  return saved;
}

// Registers the export classes or takes them away; `progId` then finds a
// class or not.
inline void SetExportClassesRegistered(bool registered, const char* progId) {
  if (registered) {
    DllRegisterServer();
  } else {
    DllUnregisterServer();
  }
  com::CLSID clsid{};
  EXPECT_EQ(com::SUCCEEDED(com::CLSIDFromProgID(progId, &clsid)), registered);
}

// How many of every other pixel in each direction are exactly `rgb`.
inline int PixelsOf(const gdi::Bitmap& bitmap, uint32_t rgb) {
  int count = 0;
  for (int y = 0; y < bitmap.Height(); y += 2) {
    for (int x = 0; x < bitmap.Width(); x += 2) count += (bitmap.GetPixel(x, y) & 0xFFFFFF) == rgb;
  }
  return count;
}

}  // namespace docexport::testing
