// A canvas of the local member with one shown page, for page tests.
#pragma once

#include <gtest/gtest.h>

#include "FakeCanvasHost.h"
#include "whiteboard/DrawCanvas.h"

namespace wbtest {

struct ShownPageTest : ::testing::Test {
  // Makes the page (width x height client pixels) and forgets what making
  // it sent.
  void ShowPage(int width, int height) {
    canvas.SetPageArea(width, height);
    page = canvas.NewPage();
    ASSERT_NE(page, nullptr);
    canvas.Activate();
    host.sent.clear();
  }

  FakeCanvasHost host;
  CDrawCanvas canvas{&host, host.user, "me", false};
  CDrawView* page = nullptr;
};

}  // namespace wbtest
