// The main window made as the program makes it, over a recording back end, and
// destroyed after each test with the quit message it posts taken, so that it
// does not end a later test's loop.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "app/app.hpp"
#include "device/recording_backend.hpp"

namespace qv::test {

struct MainWindowTest : ::testing::Test {
  App app;
  RecordingBackend* backend = nullptr;
  void SetUp() override {
    app.instance = GetModuleHandleW(nullptr);
    auto b = std::make_unique<RecordingBackend>();
    backend = b.get();
    ConnectApp(app, std::move(b));
    ASSERT_NE(CreateMainWindow(app), nullptr);
  }
  void TearDown() override {
    if (IsWindow(app.window)) DestroyWindow(app.window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

}  // namespace qv::test
