#pragma once
// The main of a test program that needs GTK: GTK on the main thread, the
// tests on another, as in the program.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "platform/x11/main_loop.h"

namespace pellorin::test_support {

inline int run_all_tests_beside_gtk(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under scripts/with-display.sh\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  std::thread tests([&] {
    status = RUN_ALL_TESTS();
    platform::x11::post_to_main_loop([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  tests.join();
  g_main_loop_unref(loop);
  return status;
}

}  // namespace pellorin::test_support
