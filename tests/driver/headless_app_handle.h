#pragma once
// The application handle of the test driver: no page and no window. Events go
// nowhere (their payloads may hold tokens or selected text, so they are not
// printed either); main_window() is nullptr, so commands that need the window
// answer as they do before it exists.

#include "dispatch/app_handle.h"

namespace pellorin::driver {

class HeadlessAppHandle final : public dispatch::AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
  void emit_to(std::string_view, std::string_view, std::string) override {}
  dispatch::MainWindow* main_window() override { return nullptr; }
  dispatch::ManagedState& state() override { return state_; }

 private:
  dispatch::ManagedState state_;
};

}  // namespace pellorin::driver
